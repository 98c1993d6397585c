// The bash completion (cli/uplctl.bash) offers every command that
// `uplctl --help` lists and, for each, every option its own --help lists,
// so that a command or option added to the program cannot be left out of it.
#include "cli/uplctl.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace upl::cli {
namespace {

// What `uplctl ARGUMENTS` prints on standard output; it must succeed.
QString helpText(const QStringList &arguments)
{
    char *outBuffer = nullptr, *errBuffer = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE *out = open_memstream(&outBuffer, &outSize);
    std::FILE *err = open_memstream(&errBuffer, &errSize);
    Environment env;
    env.out = out;
    env.err = err;
    // No terminal is offered, so a help run that tried to prompt would get nothing.
    env.askPassword = [](const QString &) { return std::nullopt; };
    const int code = cli::run(QStringList{QStringLiteral("uplctl")} + arguments, env);
    std::fclose(out);
    std::fclose(err);
    const QString text = QString::fromUtf8(outBuffer, qsizetype(outSize));
    // A failing run fails the test, yet its output is still returned, so the checks that follow
    // show what the help lacks.
    EXPECT_EQ(code, 0) << arguments.join(' ').toStdString() << ": " << std::string(errBuffer, errSize);
    std::free(outBuffer);
    std::free(errBuffer);
    return text;
}

// Collects capture group 1 of every match; with MultilineOption, ^ and $ match at the start and
// end of each line.
QStringList matches(const QString &text, const QString &pattern)
{
    QStringList found;
    auto it = QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(text);
    while (it.hasNext())
        found << it.next().captured(1);
    return found;
}

class Completion : public testing::Test {
protected:
    void SetUp() override
    {
        // UPLCTL_COMPLETION is a string literal macro holding the script's path.
        QFile file(QStringLiteral(UPLCTL_COMPLETION));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << UPLCTL_COMPLETION;
        const QString script = QString::fromUtf8(file.readAll());
        // The script must hold exactly one _uplctl_common_options="..." line; its words count as
        // offered for every command.
        const QStringList common = matches(script, QStringLiteral("^_uplctl_common_options=\"([^\"]*)\""));
        ASSERT_EQ(common.size(), 1) << "no _uplctl_common_options line";
        common_ = common[0].split(' ', Qt::SkipEmptyParts);
        // Each line of the form [command]="options" becomes one entry of options_; a later line
        // for the same command replaces an earlier one.
        auto it = QRegularExpression(QStringLiteral("^\\s*\\[([a-z-]+)\\]=\"([^\"]*)\""),
                                     QRegularExpression::MultilineOption)
                      .globalMatch(script);
        while (it.hasNext()) {
            const auto m = it.next();
            options_[m.captured(1)] = m.captured(2).split(' ', Qt::SkipEmptyParts);
        }
        ASSERT_FALSE(options_.isEmpty()) << "no table of the commands' options";
    }

    QStringList common_;
    QMap<QString, QStringList> options_;  // command -> its own options
};

// The command lines of the top help's list: two spaces, the name, the synopsis.
QStringList helpCommands()
{
    // The name must end at a space or at the line's end, and a line indented by more than two
    // spaces does not match, so option lines of the help are not taken for commands.
    return matches(helpText({QStringLiteral("--help")}), QStringLiteral("^  ([a-z][a-z-]*)(?: |$)"));
}

TEST_F(Completion, OffersEveryCommandOfTheHelp)
{
    const QStringList commands = helpCommands();
    // At least six commands, so a help layout the pattern no longer matches fails here instead of
    // leaving the loop with nothing to check.
    ASSERT_GE(commands.size(), 6) << helpText({QStringLiteral("--help")}).toStdString();
    for (const QString &command : commands)
        EXPECT_TRUE(options_.contains(command)) << "uplctl.bash does not complete the command " << command.toStdString();
}

TEST_F(Completion, OffersEveryOptionOfEachCommandsHelp)
{
    for (const QString &command : helpCommands()) {
        const QString help = helpText({command, QStringLiteral("--help")});
        // "  -h, --help   ..." and "  --format <format>   ...".
        const QStringList helpOptions = matches(help, QStringLiteral("^\\s+(?:-\\w, )?(--[a-z][a-z-]*)"));
        EXPECT_TRUE(helpOptions.contains(QStringLiteral("--help"))) << command.toStdString() << ":\n"
                                                                     << help.toStdString();
        // options_[command] adds an empty list for a command the script lacks, so each of that
        // command's options, apart from the common ones, then fails on its own.
        const QSet<QString> offered = QSet<QString>(common_.begin(), common_.end()) +
                                      QSet<QString>(options_[command].begin(), options_[command].end());
        for (const QString &option : helpOptions)
            EXPECT_TRUE(offered.contains(option))
                << "uplctl.bash does not offer " << option.toStdString() << " for " << command.toStdString();
    }
}

}  // namespace
}  // namespace upl::cli
