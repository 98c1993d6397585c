#include "model/bookmarks.h"

#include "model/codepage.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace upl::model {
namespace {

constexpr auto kFileName = "bookmarks.bmrk";
constexpr auto kLockFileName = "bookmarks.bmrk.lock";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal number at the start of the field: leading blanks and a sign
// allowed, anything after the digits ignored. None when there are no digits
// or the number does not fit a signed 32-bit integer.
std::optional<qint32> readNumber(std::string_view field)
{
    std::size_t i = 0;
    while (i < field.size() && isBlank(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<qint32>::max()} + 1;
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i, ++digits) {
        value = value * 10 + (field[i] - '0');
        if (value > kLimit)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    if (negative)
        value = -value;
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

// Position of the closing quote of a note: the first double quote that is
// not the first of a pair (a pair stands for one quote in the note).
std::size_t closingQuote(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"')
            continue;
        if (i + 1 < text.size() && text[i + 1] == '"') {
            ++i;
            continue;
        }
        return i;
    }
    return std::string_view::npos;
}

std::vector<std::string_view> splitLines(std::string_view content)
{
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) {
            lines.push_back(content.substr(pos));
            break;
        }
        lines.push_back(content.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

int openErrorResult(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return bookmark_result::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return bookmark_result::AccessDenied;
    default:
        return bookmark_result::OpenFailed;
    }
}

bool writeAll(QIODevice &out, const QByteArray &content)
{
    return out.write(content) == content.size();
}

// Makes a rename inside the folder durable.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

enum class ReadOutcome { Ok, NotRegular, Failed };

ReadOutcome readWholeFile(int fd, QByteArray &content)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return ReadOutcome::Failed;
    if (!S_ISREG(st.st_mode))
        return ReadOutcome::NotRegular;
    content.clear();
    content.reserve(static_cast<qsizetype>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return ReadOutcome::Ok;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ReadOutcome::Failed;
        }
        content.append(buffer, static_cast<qsizetype>(n));
    }
}

}  // namespace

QString bookmarkDisplayText(const QString &note)
{
    QString text = note;
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

Bookmark makeBookmark(quint32 serial, quint32 state, const QString &note)
{
    Bookmark b;
    b.serial = serial;
    b.state = state;
    if (state == 2) {
        b.note = note;
        b.storedNote = QString(note).replace(QLatin1Char('"'), QLatin1String("\"\""));
        b.displayText = bookmarkDisplayText(note);
    }
    return b;
}

QByteArray formatBookmarks(const BookmarkMap &bookmarks)
{
    QByteArray out;
    for (const auto &[serial, b] : bookmarks) {
        if (b.state == 0)
            continue;
        // Serial and state as signed numbers, so that any value reads back.
        char head[32];
        const int n = std::snprintf(head, sizeof head, "%09d;%d;", static_cast<qint32>(serial),
                                    static_cast<qint32>(b.state));
        out.append(head, n);
        if (b.state == 2) {
            // The quotes are doubled from the note itself, so the file stays
            // readable whatever the record's stored note holds.
            out.append('"');
            out.append(QString(b.note).replace(QLatin1Char('"'), QLatin1String("\"\"")).toUtf8());
            out.append('"');
        }
        out.append("\r\n");
    }
    return out;
}

BookmarkMap parseBookmarks(QByteArrayView content)
{
    BookmarkMap map;
    const std::vector<std::string_view> lines =
        splitLines(std::string_view(content.data(), static_cast<std::size_t>(content.size())));
    // For every line, the first line from there on that holds a closing
    // quote (lines.size() for none), so that a note without one is found
    // without reading the rest of the file again for every such note.
    std::vector<std::size_t> nextClosing(lines.size() + 1, lines.size());
    for (std::size_t li = lines.size(); li-- > 0;)
        nextClosing[li] = closingQuote(lines[li]) != std::string_view::npos ? li : nextClosing[li + 1];

    for (std::size_t li = 0; li < lines.size(); ++li) {
        const std::string_view line = lines[li];
        const std::size_t first = line.find(';');
        if (first == std::string_view::npos)
            continue;
        const std::size_t second = line.find(';', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::optional<qint32> serial = readNumber(line.substr(0, first));
        const std::optional<qint32> state = readNumber(line.substr(first + 1, second - first - 1));
        if (!serial || !state)
            continue;

        Bookmark b;
        b.serial = static_cast<quint32>(*serial);
        b.state = static_cast<quint32>(*state);
        if (b.state == 2) {
            std::string_view rest = line.substr(second + 1);
            const std::size_t open = rest.find('"');
            if (open == std::string_view::npos) {
                // A note without quotes is 8-bit text up to the line end.
                if (!rest.empty() && rest.back() == '\r')
                    rest.remove_suffix(1);
                b.note = fromWindows1252(QByteArrayView(rest.data(), static_cast<qsizetype>(rest.size())));
                b.storedNote = b.note;
                b.displayText = bookmarkDisplayText(b.note);
            } else {
                std::string_view piece = rest.substr(open + 1);
                std::size_t close = closingQuote(piece);
                std::string stored;
                if (close != std::string_view::npos) {
                    stored = piece.substr(0, close);
                } else if (nextClosing[li + 1] < lines.size()) {
                    // The note goes on over the following lines up to the
                    // one with its closing quote.
                    stored = piece;
                    const std::size_t last = nextClosing[li + 1];
                    while (li < last) {
                        piece = lines[++li];
                        stored += '\n';
                        stored += piece.substr(0, closingQuote(piece));
                    }
                } else {
                    // No closing quote anywhere up to the end of the file: the
                    // file was damaged (cut off, or the quote lost). The note
                    // ends with its own line and the lines after it are read
                    // as records again, so that the next save keeps them.
                    if (!piece.empty() && piece.back() == '\r')
                        piece.remove_suffix(1);
                    stored = piece;
                }
                b.storedNote = QString::fromUtf8(stored.data(), static_cast<qsizetype>(stored.size()));
                b.note = QString(b.storedNote).replace(QLatin1String("\"\""), QLatin1String("\""));
                b.displayText = bookmarkDisplayText(b.note);
            }
        }
        map.insert_or_assign(b.serial, std::move(b));
    }
    return map;
}

QString bookmarkLoadMessage(int result)
{
    switch (result) {
    case bookmark_result::Ok:
        return {};
    case bookmark_result::InUse:
        return QStringLiteral("Failed to load bookmarks. File is in use by another process.");
    case bookmark_result::ReadFailed:
        return QStringLiteral("Failed to load bookmarks. Failed to open file.");
    case bookmark_result::PathNotFound:
        return QStringLiteral("Failed to load bookmarks. Path not found.");
    case bookmark_result::AccessDenied:
        return QStringLiteral("Failed to load bookmarks. Access denied.");
    default:
        return QString::asprintf("Failed to load bookmarks. Err=%d", result);
    }
}

QString BookmarkStore::defaultDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

BookmarkStore::BookmarkStore(QString dataFolder)
    : folder_(dataFolder.isEmpty()
                  ? QString()
                  : QDir(dataFolder).filePath(QStringLiteral("Veltrac/TARVO Deployment Server Manager"))),
      writer_(writeAll)
{
}

BookmarkStore::~BookmarkStore()
{
    releaseLock();
}

QString BookmarkStore::filePath() const
{
    return folder_.isEmpty() ? QString() : QDir(folder_).filePath(QLatin1String(kFileName));
}

void BookmarkStore::releaseLock()
{
    available_ = false;
    if (lockFd_ >= 0) {
        ::close(lockFd_);  // ends the lock
        lockFd_ = -1;
    }
}

int BookmarkStore::load()
{
    const std::lock_guard fileLock(fileMutex_);
    if (folder_.isEmpty()) {
        releaseLock();
        return bookmark_result::NoDataFolder;
    }
    // A folder that cannot be made shows when the file is opened.
    QDir().mkpath(folder_);

    if (lockFd_ < 0) {
        // The lock lives on a file of its own, because every save replaces
        // the bookmark file with a new one.
        const QByteArray lockPath = QFile::encodeName(QDir(folder_).filePath(QLatin1String(kLockFileName)));
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return openErrorResult(errno);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? bookmark_result::InUse : bookmark_result::OpenFailed;
        }
        lockFd_ = fd;
    }

    // Opened for writing too, so that a file the user may not change is
    // reported now and not at the first save; created when missing.
    const QByteArray path = QFile::encodeName(filePath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int result = openErrorResult(errno);
        releaseLock();
        return result;
    }
    QByteArray content;
    const ReadOutcome read = readWholeFile(fd, content);
    ::close(fd);
    if (read != ReadOutcome::Ok) {
        releaseLock();
        return read == ReadOutcome::NotRegular ? bookmark_result::OpenFailed : bookmark_result::ReadFailed;
    }

    try {
        BookmarkMap loaded = parseBookmarks(content);
        const std::unique_lock mapLock(mapMutex_);
        map_ = std::move(loaded);
    } catch (...) {
        // Not held: a later save must not replace a file that was not read.
        releaseLock();
        return bookmark_result::ReaderFailed;
    }
    available_ = true;
    return bookmark_result::Ok;
}

bool BookmarkStore::available() const
{
    return available_;
}

void BookmarkStore::set(quint32 serial, quint32 state, const QString &note)
{
    Bookmark b = makeBookmark(serial, state, note);
    const std::unique_lock mapLock(mapMutex_);
    map_.insert_or_assign(serial, std::move(b));
}

int BookmarkStore::save()
{
    const std::lock_guard fileLock(fileMutex_);
    if (!available_)
        return bookmark_result::InUse;
    try {
        // The content is taken under the file lock, so the last save to
        // finish always writes the newest map.
        QByteArray content;
        {
            const std::shared_lock mapLock(mapMutex_);
            content = formatBookmarks(map_);
        }
        QSaveFile out(filePath());
        if (!out.open(QIODevice::WriteOnly))
            return bookmark_result::OpenFailed;
        if (!writer_(out, content) || !out.flush() || ::fsync(out.handle()) != 0) {
            out.cancelWriting();
            return bookmark_result::OpenFailed;
        }
        if (!out.commit())
            return bookmark_result::OpenFailed;
    } catch (...) {
        return bookmark_result::ReaderFailed;
    }
    syncFolder(folder_);
    return bookmark_result::Ok;
}

int BookmarkStore::setBookmark(quint32 serial, quint32 state, const QString &note)
{
    set(serial, state, note);
    return save();
}

quint32 BookmarkStore::state(quint32 serial) const
{
    const std::shared_lock mapLock(mapMutex_);
    const auto it = map_.find(serial);
    return it == map_.end() ? 0 : it->second.state;
}

QString BookmarkStore::note(quint32 serial, quint32 state) const
{
    const std::shared_lock mapLock(mapMutex_);
    const auto it = map_.find(serial);
    return it != map_.end() && it->second.state == state ? it->second.note : QString();
}

std::vector<Bookmark> BookmarkStore::list() const
{
    const std::shared_lock mapLock(mapMutex_);
    std::vector<Bookmark> out;
    for (const auto &[serial, b] : map_) {
        if (b.state != 0)
            out.push_back(b);
    }
    return out;
}

void BookmarkStore::setWriterForTesting(Writer writer)
{
    const std::lock_guard fileLock(fileMutex_);
    writer_ = std::move(writer);
}

}  // namespace upl::model
