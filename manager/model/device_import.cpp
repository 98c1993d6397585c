/*
 * Checks a device import file line by line and turns it into device records and per-line errors.
 * detectImportEncoding chooses UTF-16 LE, UTF-8 or the 8-bit code page from a byte-order mark and
 * the bytes up to the first CR. DeviceImportFile::check then runs an ImportLineReader of the
 * matching unit size over the text. The reader splits the lines, cuts each into serial, profile,
 * enable and comment fields, and appends either a record or an error to the shared
 * ImportCheckResult. Profile names are matched regardless of case through the folded-name table
 * built by the DeviceImportFile constructor.
 */
#include "model/device_import.h"

#include "model/codepage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace upl::model {

namespace {

constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;

// The UTF-8 judgement of the encoding scan.
class Utf8Verdict {
public:
    enum Verdict { None, WellFormed, Malformed };

    // ASCII closes the open sequence. A lead byte closes it and opens one of its own length, and a
    // continuation byte counts toward it. Each closed sequence overwrites the verdict, so the
    // verdict tells about the latest one, and once set it never returns to None.
    void feed(unsigned char b)
    {
        if (b < 0x80) {
            close();
            return;
        }
        if (const int length = leadLength(b)) {
            close();
            length_ = length;
            seen_ = 1;
            return;
        }
        if ((b & 0xC0) == 0x80) {
            if (length_ == 0) {
                verdict_ = Malformed;
            } else if (++seen_ > length_) {
                verdict_ = Malformed;
                length_ = 0;
            }
            return;
        }
        // F9, FB-FF: ignored inside a sequence, malformed outside one.
        if (length_ == 0)
            verdict_ = Malformed;
    }
    Verdict verdict() const { return verdict_; }

private:
    // The lead's high bits give the length: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx gives
    // 4; F8 and FA are taken as five-byte leads, and every other byte gives 0.
    static int leadLength(unsigned char b)
    {
        if ((b & 0xE0) == 0xC0)
            return 2;
        if ((b & 0xF0) == 0xE0)
            return 3;
        if ((b & 0xF8) == 0xF0)
            return 4;
        if (b == 0xF8 || b == 0xFA)
            return 5;
        return 0;
    }
    // A sequence is judged when the next non-continuation byte arrives and is complete only when
    // exactly its length was seen. Example: E2 82 followed by 41 closes a three-byte sequence
    // after two bytes, so it is Malformed.
    void close()
    {
        if (length_ != 0)
            verdict_ = seen_ == length_ ? WellFormed : Malformed;
        length_ = 0;
    }

    int length_ = 0;  // of the open sequence; 0: none open
    // Bytes of the open sequence seen so far, the lead byte included.
    int seen_ = 0;
    Verdict verdict_ = None;
};

// std::string keys found by a view of the line, without a copy.
struct ViewHash {
    using is_transparent = void;
    // Hashing through string_view makes a std::string key and a view of the same bytes hash alike,
    // which together with std::equal_to<> allows look-up by view.
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

ImportEncodingResult detectImportEncoding(QByteArrayView file)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(file.data());
    const qsizetype size = file.size();
    ImportEncodingResult result;
    // FF FE skips two bytes and EF BB BF skips three; the FF FE mark by itself does not choose
    // UTF-16. A file that holds nothing but the mark keeps textStart 0.
    if (size > 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        result.textStart = 2;
    else if (size > 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        result.textStart = 3;

    Utf8Verdict utf8;
    // The decision falls at a CR: a zero byte after it means UTF-16 LE, and otherwise the verdict
    // decides once some non-ASCII sequence has been judged.
    for (qsizetype i = result.textStart; i < size; ++i) {
        const unsigned char b = bytes[i];
        utf8.feed(b);
        if (b != kCr)
            continue;
        // CR followed by 00 is the UTF-16 LE code unit 000D.
        if (i + 1 < size && bytes[i + 1] == 0x00) {
            result.encoding = ImportEncoding::Utf16Le;
            return result;
        }
        // While no non-ASCII sequence has been judged, the scan goes on into later lines.
        if (utf8.verdict() != Utf8Verdict::None)
            break;
        ++i;  // the byte after a CR is not judged
    }
    // The result is Ansi when nothing was judged or the last judged sequence was malformed.
    // Example: an all-ASCII file stays None and reads as Ansi.
    result.encoding = utf8.verdict() == Utf8Verdict::WellFormed ? ImportEncoding::Utf8 : ImportEncoding::Ansi;
    return result;
}

std::vector<ImportProfile> importProfileList(const std::vector<tdefProfile> &profiles)
{
    std::vector<ImportProfile> list;
    list.reserve(profiles.size());
    for (const tdefProfile &profile : profiles)
        list.push_back({profile.id, profile.name});
    // Names are ordered case-insensitively, then case-sensitively, then by id, so the order of the
    // list is fully fixed even for equal names.
    std::sort(list.begin(), list.end(), [](const ImportProfile &a, const ImportProfile &b) {
        if (const int c = a.name.compare(b.name, Qt::CaseInsensitive))
            return c < 0;
        if (const int c = a.name.compare(b.name, Qt::CaseSensitive))
            return c < 0;
        return a.id < b.id;
    });
    return list;
}

ImportFileBytes readImportFile(const QString &path)
{
    ImportFileBytes read;
    // A missing path is reported before any attempt to open the file.
    if (!QFileInfo::exists(path)) {
        read.failure = QStringLiteral("File not found");
        return read;
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        read.bytes = file.readAll();
    // isOpen catches a failed open and error() a failure during readAll; either way the bytes are
    // cleared, so the caller gets all of the bytes or a failure text.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        read.bytes = QByteArray();
        read.failure = QStringLiteral("Could not open file");
    }
    return read;
}

QString importErrorsTitle()
{
    return QStringLiteral("Import devices, errors");
}

QStringList ImportCheckResult::errorMessages() const
{
    QStringList messages;
    messages.reserve(qsizetype(errors.size()));
    for (const ImportLineError &error : errors)
        messages.push_back(error.message);
    return messages;
}

DeviceImportFile::DeviceImportFile(const std::vector<ImportProfile> &profiles, quint32 defaultProfile)
    : defaultProfile_(defaultProfile)
{
    // Names are keyed case-folded so that the file's spelling of a profile name matches regardless
    // of case.
    idByFoldedName_.reserve(qsizetype(profiles.size()));
    for (const ImportProfile &profile : profiles) {
        const QString folded = profile.name.toCaseFolded();
        if (!idByFoldedName_.contains(folded))  // the first of names equal but for case
            idByFoldedName_.insert(folded, profile.id);
    }
}

// The lines of one file, in units of its encoding: bytes (char) of UTF-8 or of the
// 8-bit code page, or UTF-16 code units. Fields are views into the file; only
// the text of an error message, a non-ASCII comment and the first look-up of
// each profile name spelling are converted.
template <typename Unit>
class ImportLineReader {
public:
    using View = std::basic_string_view<Unit>;

    ImportLineReader(const DeviceImportFile &owner, ImportEncoding encoding, ImportCheckResult &result)
        : owner_(owner), encoding_(encoding), result_(result)
    {
    }

    // Lines end at CR, LF or CR LF, and a CR LF pair counts as one break. A final break adds no
    // empty line, but an empty line inside the text is checked like any other and fails on its
    // serial.
    void readAll(View text)
    {
        std::size_t pos = 0;
        const std::size_t end = text.size();
        while (pos < end) {
            std::size_t stop = pos;
            while (stop < end && text[stop] != Unit(kCr) && text[stop] != Unit(kLf))
                ++stop;
            checkLine(text.substr(pos, stop - pos));
            if (stop == end)
                break;
            pos = stop + 1;
            if (text[stop] == Unit(kCr) && pos < end && text[pos] == Unit(kLf))
                ++pos;
        }
    }

private:
    static constexpr std::size_t npos = View::npos;

    // Returns `to`, not npos, when the unit is absent, so callers test whether the position is
    // below `to`.
    static std::size_t find(View line, Unit unit, std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i) {
            if (line[i] == unit)
                return i;
        }
        return to;
    }

    void checkLine(View line)
    {
        // Every line counts toward lineCount. The first failed check adds its error and drops the
        // line, so a line yields at most one error or one record.
        const qsizetype number = ++result_.lineCount;
        const std::size_t end = line.size();

        // Field boundaries.
        const std::size_t c1 = find(line, Unit(','), 0, end);
        View serial = line.substr(0, c1), profile, enable, comment;
        if (c1 < end) {
            const std::size_t start = c1 + 1;
            const std::size_t c2 = find(line, Unit(','), start, end);
            std::size_t profileEnd = c2;
            // A double quote lets a profile name hold commas: when the closing quote lies past the
            // next comma, the field runs to the first comma after that quote. Example:
            // 12345678,"A, B",enable gives the profile field "A, B" with its quotes.
            const std::size_t open = find(line, Unit('"'), start, c2);
            if (open < c2) {
                const std::size_t close = find(line, Unit('"'), open + 1, end);
                // With no closing quote the profile field ends at the next comma, and quoted()
                // then rejects it.
                if (close < end && close > c2)
                    profileEnd = find(line, Unit(','), close, end);
            }
            profile = line.substr(start, profileEnd - start);
            // Enable and comment are split at plain commas only; the comment takes the rest of the
            // line, commas included.
            if (profileEnd < end) {
                const std::size_t enableStart = profileEnd + 1;
                const std::size_t c3 = find(line, Unit(','), enableStart, end);
                enable = line.substr(enableStart, c3 - enableStart);
                if (c3 < end)
                    comment = line.substr(c3 + 1);
            }
        }

        uplImportUnit unit;
        // Zeroing the record leaves every field that is not set below, and the comment bytes past
        // the copied text, at zero.
        std::memset(&unit, 0, sizeof unit);

        // Serial number.
        bool digits = serial.size() == 8 || serial.size() == 9;
        quint32 value = 0;
        for (std::size_t i = 0; digits && i < serial.size(); ++i) {
            digits = serial[i] >= Unit('0') && serial[i] <= Unit('9');
            if (digits)
                value = value * 10 + quint32(serial[i] - Unit('0'));
        }
        if (!digits || value < 10000000) {
            error(number, QStringLiteral("Line %1: [%2] is not a legal device serial number")
                              .arg(QString::number(number), toText(serial)));
            return;
        }
        unit.serial = value;

        // Profile name.
        if (profile.empty()) {
            // An empty profile field takes the default profile without any look-up.
            unit.profile = owner_.defaultProfile_;
        } else {
            const View name = quoted(profile);
            if (name.data() == nullptr) {
                error(number, QStringLiteral("Line %1: Invalid profile name").arg(number));
                return;
            }
            const qint64 id = profileId(name);
            if (id < 0) {
                error(number, QStringLiteral("Line %1: Unknown profile").arg(number));
                return;
            }
            unit.profile = quint32(id);
        }

        // Enable flag.
        if (enable.empty() || equalsAscii(enable, "enable")) {
            unit.enable = 1;
        } else if (equalsAscii(enable, "disable")) {
            unit.enable = 0;
        } else {
            error(number, QStringLiteral("Line %1: Unknown enable flag").arg(number));
            return;
        }

        // Comment.
        if (!comment.empty()) {
            const View text = quoted(comment);
            if (text.data() == nullptr) {
                error(number, QStringLiteral("Line %1: Invalid comment").arg(number));
                return;
            }
            switch (storeComment(text, unit.comment)) {
            case Stored: break;
            case TooLong: error(number, QStringLiteral("Line %1: Comment too long").arg(number)); return;
            case HasNul: error(number, QStringLiteral("Line %1: Invalid comment").arg(number)); return;
            }
        }
        result_.devices.push_back(unit);
    }

    void error(qsizetype line, QString message) { result_.errors.push_back({line, std::move(message)}); }

    // The text between a field's leading double quote and the next one; a
    // null view when the field does not begin with one or has no second.
    static View quoted(View field)
    {
        // Text after the closing quote is ignored: "abc"x yields abc.
        if (field.empty() || field[0] != Unit('"'))
            return {};
        const std::size_t close = find(field, Unit('"'), 1, field.size());
        if (close == field.size())
            return {};
        // Not null even when empty.
        return View(field.data() + 1, close - 1);
    }

    static bool equalsAscii(View field, std::string_view word)
    {
        if (field.size() != word.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            // Sets only bit 5: a letter matches its capital and nothing else.
            if ((char32_t(field[i]) | 0x20) != char32_t(word[i]))
                return false;
        }
        return true;
    }

    static bool isAscii(View text)
    {
        return std::all_of(text.begin(), text.end(), [](Unit u) { return char32_t(u) < 0x80; });
    }

    QString toText(View text) const
    {
        // UTF-16 units are wrapped as they are; bytes are read as UTF-8 or through
        // fromWindows1252, according to the detected encoding.
        if constexpr (sizeof(Unit) == 2) {
            return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
        } else {
            const QByteArrayView bytes(reinterpret_cast<const char *>(text.data()), qsizetype(text.size()));
            return encoding_ == ImportEncoding::Utf8 ? QString::fromUtf8(bytes) : fromWindows1252(bytes);
        }
    }

    enum StoreResult { Stored, TooLong, HasNul };

    // Puts a comment into the record as UTF-8. A NUL in it would end the
    // stored text early and lose the rest.
    StoreResult storeComment(View text, char (&field)[sizeof uplImportUnit::comment]) const
    {
        // Only all-ASCII byte text skips conversion; all other text, and all UTF-16 text, is
        // converted to UTF-8 before the length check, so the limit counts UTF-8 bytes, and a
        // non-ASCII Latin letter takes two of them.
        if constexpr (sizeof(Unit) == 1) {
            // ASCII is the same in every encoding: copied as it is.
            if (isAscii(text)) {
                if (qsizetype(text.size()) > kImportCommentMax)
                    return TooLong;
                if (std::memchr(text.data(), 0, text.size()))
                    return HasNul;
                std::memcpy(field, text.data(), text.size());
                return Stored;
            }
        }
        // Invalid UTF-8 is mended by the round trip as any other converted text.
        const QByteArray utf8 = toText(text).toUtf8();
        if (utf8.size() > kImportCommentMax)
            return TooLong;
        if (utf8.contains('\0'))
            return HasNul;
        std::memcpy(field, utf8.constData(), std::size_t(utf8.size()));
        return Stored;
    }

    // The profile id of a name as written, -1 when unknown. Each spelling is
    // folded and looked up once; a fleet's file names a few profiles many
    // times.
    qint64 profileId(View name)
    {
        // The cache key is the name's raw units as bytes, so a UTF-16 name of 3 units is a 6-byte
        // key; spellings that differ only in case are separate keys that reach the same id.
        const std::string_view key(reinterpret_cast<const char *>(name.data()), name.size() * sizeof(Unit));
        if (const auto it = seen_.find(key); it != seen_.end())
            return it->second;
        const auto found = owner_.idByFoldedName_.constFind(toText(name).toCaseFolded());
        // Unknown names are cached as -1 as well, so a repeated unknown name is not folded again.
        const qint64 id = found == owner_.idByFoldedName_.constEnd() ? -1 : qint64(*found);
        seen_.emplace(std::string(key), id);
        return id;
    }

    const DeviceImportFile &owner_;
    ImportEncoding encoding_;
    ImportCheckResult &result_;
    // Raw spelling mapped to the profile id, or -1; it lives only as long as the reader, which is
    // one check() call.
    std::unordered_map<std::string, qint64, ViewHash, std::equal_to<>> seen_;
};

ImportCheckResult DeviceImportFile::check(QByteArrayView file) const
{
    ImportCheckResult result;
    const ImportEncodingResult detected = detectImportEncoding(file);
    result.encoding = detected.encoding;
    // The byte-order mark is cut off before the lines are read.
    const QByteArrayView text = file.sliced(detected.textStart);
    if (detected.encoding == ImportEncoding::Utf16Le) {
        // Whole code units; an odd last byte is no character.
        const qsizetype units = text.size() / 2;
        // The units are copied into a u16string so they are read as char16_t from storage of that
        // type. Example: 7 bytes give 3 units.
        std::u16string copy(std::size_t(units), u'\0');
        std::memcpy(copy.data(), text.data(), std::size_t(units) * 2);
        ImportLineReader<char16_t>(*this, detected.encoding, result).readAll(copy);
    } else {
        // UTF-8 and code-page text are read in place as bytes.
        ImportLineReader<char>(*this, detected.encoding, result).readAll({text.data(), std::size_t(text.size())});
    }
    return result;
}

}  // namespace upl::model
