#!/usr/bin/env bash
# The bash completion's answers to typed command lines: uplctl.bash sourced in
# a plain bash (no bash-completion package), each line given as the words
# bash hands to the completion ('=' and ':' are words of their own).
# Usage: completion_test.sh PATH/uplctl.bash
set -u
# shellcheck source=/dev/null
source "$1" || exit 1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
mkdir sub
touch a.json b.txt

failures=0
# check EXPECTED WORD...: the completion of the last word (sorted, one space
# between) of "uplctl WORD...".
check()
{
  local expected=$1
  shift
  COMP_WORDS=(uplctl "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _uplctl
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')
  if [[ $got != "$expected" ]]; then
    echo "FAIL: uplctl $* <TAB> gave [$got], expected [$expected]"
    ((failures++))
  fi
}

check "device devices" de
check "export" e
check "files" f
check "--help" --
check "status" st
check "--help --hub" status --h
check "--filter --format" devices --f
check "a.json b.txt sub" device create 1-9 --device-password-file ""
check "--deactivate --device-password-file" device edit 1 --de
check "file firmware" device force fi
check "" device reset fi
check "--columns" devices --filter x=y --c
check "--columns --filter --format --help --hub --key --port --settle --sort --timeout" devices --
check "--check" import --c
check "--default-profile" import --d
check "--follow --format" log --fo
check "--yes" profile delete 3 --y
check "--recursive" files --r
# option values, as the next word and after '='
check "json table" status --format ""
check "csv export json table" devices --format ""
check "csv json table" profiles --format ""
check "csv" devices --format = c
check "=csv =export =json =table" devices --format =
check "csv" hubs --format=x --format = c
check "serial,state serial,status serial,system" devices --columns serial,s
check "hub,comment,serial hub,comment,state hub,comment,status hub,comment,system" devices --columns hub,comment,s
check "serial state status system" devices --sort s
check "desc" devices --sort serial : d
check ":desc" devices --sort serial :
check "profile= progress=" devices --filter pr
check "" devices --filter profile = F
check "" devices --port ""
# subcommands and positional arguments, past options and their values
check "create delete edit force refresh reset" device ""
check "refresh reset" device --settle 500 re
check "application file firmware monitor runtime system" device force ""
check "apply delete show" profile --format json ""
check "a.json sub" profile apply ""
check "" profile show ""
check "applications files firmware folders" files ""
check "folders" files --hub = 10.0.0.5 --sort serial : desc fo
check "a.json b.txt sub" import ""
check "- a.json b.txt sub" export ""
check "" status ""
check "" nosuchcommand ""

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all completions as expected"
