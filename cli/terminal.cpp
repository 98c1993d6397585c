#include "cli/uplctl.h"

#include <QByteArray>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace upl::cli {
namespace {

// Reads one line from `fd` into `line` without its "\n"; false when the
// input ended (or failed) before a "\n".
bool readLine(int fd, QByteArray &line)
{
    char c = 0;
    for (;;) {
        if (::read(fd, &c, 1) <= 0)
            return false;
        if (c == '\n')
            return true;
        line.append(c);
    }
}

}  // namespace

std::optional<QString> askPasswordOnTerminal(const QString &prompt)
{
    // The terminal itself, so that the prompt and the answer never mix with
    // what a pipe carries.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    termios silent = saved;
    silent.c_lflag &= ~tcflag_t(ECHO);
    silent.c_lflag |= ICANON | ECHONL;
    const QByteArray text = prompt.toUtf8();
    (void)!::write(fd, text.constData(), size_t(text.size()));
    ::tcsetattr(fd, TCSAFLUSH, &silent);
    QByteArray line;
    const bool ended = readLine(fd, line);
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    if (!ended && line.isEmpty())
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    QString password = QString::fromUtf8(line);
    line.fill('\0');
    return password;
}

std::optional<bool> askYesNoOnTerminal(const QString &question)
{
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const QByteArray text = (question + QStringLiteral(" [y/N] ")).toUtf8();
    (void)!::write(fd, text.constData(), size_t(text.size()));
    QByteArray line;
    const bool ended = readLine(fd, line);
    ::close(fd);
    if (!ended)
        return std::nullopt;
    const QByteArray answer = line.trimmed().toLower();
    return answer == "y" || answer == "yes";
}

}  // namespace upl::cli
