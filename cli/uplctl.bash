# bash completion for uplctl                                  -*- shell-script -*-
# Installed as share/bash-completion/completions/uplctl; it may also be
# sourced by hand. It needs nothing from the bash-completion package.

# The options every command takes.
_uplctl_common_options="--hub --port --key --timeout --format --help"

# The commands and each command's own options. cli/tests checks this table
# against what `uplctl --help` and `uplctl COMMAND --help` print.
declare -gA _uplctl_command_options=(
  [status]=""
  [devices]="--columns --filter --sort --settle"
  [device]="--yes --settle --profile --comment --device-password-file --deactivate --activate"
  [import]="--default-profile --overwrite --check"
  [export]="--columns --settle"
  [profiles]=""
  [profile]="--yes --settle"
  [files]="--recursive"
  [log]="--follow --settle"
  [hubs]=""
  [help]=""
)

# Options that take a value (as the next word or after '=').
_uplctl_value_options="--hub --port --key --timeout --format --columns --filter --sort --settle --default-profile --profile --comment --device-password-file"

# The short names of the device list's columns.
_uplctl_columns="bookmark state serial target profile app_name app_version system runtime monitor status hub progress comment"

# _uplctl_reply PREFIX CUR WORD...: the words that start with CUR, each with
# PREFIX in front.
_uplctl_reply()
{
  local prefix=$1 cur=$2 word
  shift 2
  for word in "$@"; do
    [[ $word == "$cur"* ]] && COMPREPLY+=("$prefix$word")
  done
}

# File names (only *.json ones and folders with a pattern given).
_uplctl_files()
{
  local cur=$1 pattern=$2 line
  compopt -o filenames 2>/dev/null
  if [[ -n $pattern ]]; then
    while IFS= read -r line; do COMPREPLY+=("$line"); done < <(compgen -d -- "$cur")
    while IFS= read -r line; do COMPREPLY+=("$line"); done < <(compgen -f -X "!$pattern" -- "$cur")
  else
    while IFS= read -r line; do COMPREPLY+=("$line"); done < <(compgen -f -- "$cur")
  fi
}

# The values of option OPT of COMMAND that start with CUR; PREFIX goes in
# front of each (the '=' of "--format=" when it is the word completed).
_uplctl_option_value()
{
  local command=$1 opt=$2 cur=$3 prefix=$4
  case $opt in
    --format)
      case $command in
        status) _uplctl_reply "$prefix" "$cur" table json ;;
        devices) _uplctl_reply "$prefix" "$cur" table csv json export ;;
        log) ;;
        *) _uplctl_reply "$prefix" "$cur" table csv json ;;
      esac
      ;;
    --columns)
      # A comma-separated list: the names already given stay in front and
      # are not offered again.
      local given="" column
      [[ $cur == *,* ]] && given=${cur%,*},
      for column in $_uplctl_columns; do
        [[ ,$given == *",$column,"* ]] && continue
        [[ $column == "${cur##*,}"* ]] && COMPREPLY+=("$prefix$given$column")
      done
      compopt -o nospace 2>/dev/null
      ;;
    --sort)
      # shellcheck disable=SC2086
      _uplctl_reply "$prefix" "$cur" $_uplctl_columns
      ;;
    --filter)
      local column
      for column in $_uplctl_columns; do
        [[ $column == "$cur"* ]] && COMPREPLY+=("$prefix$column=")
      done
      compopt -o nospace 2>/dev/null
      ;;
    --device-password-file)
      _uplctl_files "$cur" ""
      ;;
    --hub)
      local line
      while IFS= read -r line; do COMPREPLY+=("$prefix$line"); done < <(compgen -A hostname -- "$cur")
      ;;
  esac
}

_uplctl()
{
  COMPREPLY=()
  local cword=$COMP_CWORD
  local cur=${COMP_WORDS[cword]}
  local prev=${COMP_WORDS[cword - 1]}
  local command="" positionals=() i=1 word

  # The command and the positional arguments before the word completed,
  # past the options and their values. '=' and ':' are words of their own
  # (COMP_WORDBREAKS) that join their neighbours into one argument.
  while ((i < cword)); do
    word=${COMP_WORDS[i]}
    if [[ $word == = || $word == : ]]; then
      ((i += 2))
      continue
    fi
    if [[ $word == -* ]]; then
      if [[ " $_uplctl_value_options " == *" $word "* ]]; then
        if [[ ${COMP_WORDS[i + 1]} == = ]]; then ((i += 3)); else ((i += 2)); fi
        continue
      fi
    elif [[ -z $command ]]; then
      command=$word
    else
      positionals+=("$word")
    fi
    ((i++))
  done

  # The value of an option: "--opt VALUE", "--opt=VALUE", "--opt=" and the
  # part after ':' of "--sort COLUMN:desc".
  if [[ $cur == = ]]; then
    [[ " $_uplctl_value_options " == *" $prev "* ]] && _uplctl_option_value "$command" "$prev" "" "="
    return 0
  fi
  if [[ $prev == = ]]; then
    local opt=${COMP_WORDS[cword - 2]}
    [[ " $_uplctl_value_options " == *" $opt "* ]] && _uplctl_option_value "$command" "$opt" "$cur" ""
    return 0
  fi
  if [[ $cur == : || $prev == : ]]; then
    local before=${COMP_WORDS[cword - 2]} sorted=${COMP_WORDS[cword - 3]}
    local part=$cur prefix=""
    [[ $cur == : ]] && part="" prefix=":" && before=$prev sorted=${COMP_WORDS[cword - 2]}
    [[ $sorted == --sort && -n $before ]] && _uplctl_reply "$prefix" "$part" desc
    return 0
  fi
  if ((cword > 1)) && [[ " $_uplctl_value_options " == *" $prev "* ]]; then
    _uplctl_option_value "$command" "$prev" "$cur" ""
    return 0
  fi

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      _uplctl_reply "" "$cur" --help
    else
      # shellcheck disable=SC2086
      _uplctl_reply "" "$cur" ${!_uplctl_command_options[@]}
    fi
    return 0
  fi
  [[ -v _uplctl_command_options[$command] ]] || return 0

  if [[ $cur == -* ]]; then
    # shellcheck disable=SC2086
    _uplctl_reply "" "$cur" $_uplctl_common_options ${_uplctl_command_options[$command]}
    return 0
  fi

  local n=${#positionals[@]}
  case $command in
    device)
      if ((n == 0)); then
        _uplctl_reply "" "$cur" create edit delete reset refresh force
      elif ((n == 1)) && [[ ${positionals[0]} == force ]]; then
        _uplctl_reply "" "$cur" application file firmware runtime system monitor
      fi
      ;;
    profile)
      if ((n == 0)); then
        _uplctl_reply "" "$cur" show apply delete
      elif ((n == 1)) && [[ ${positionals[0]} == apply ]]; then
        _uplctl_files "$cur" "*.json"
      fi
      ;;
    files)
      ((n == 0)) && _uplctl_reply "" "$cur" applications firmware files folders
      ;;
    import)
      ((n == 0)) && _uplctl_files "$cur" ""
      ;;
    export)
      if ((n == 0)); then
        _uplctl_reply "" "$cur" -
        _uplctl_files "$cur" ""
      fi
      ;;
  esac
  return 0
}

complete -F _uplctl uplctl
