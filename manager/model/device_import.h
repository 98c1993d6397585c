#pragma once

#include "model/records.h"

#include "uplapi.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

// The device import file: a text file that lists devices, one a line, as
// serial number, profile name, enable flag and comment separated by commas:
//
//   123456789,"Field units, north",disable,"Mast 4, left"
//
// Every line is checked; the devices window imports the accepted devices only
// when no line has an error. Plain code without widgets, so that the dialog,
// the tests, the fuzzer and the benchmark run the same reader.
namespace upl::model {

// How the text of an import file is encoded.
enum class ImportEncoding {
    Ansi,  // the 8-bit code page (Windows-1252)
    Utf8,
    Utf16Le,
};

struct ImportEncodingResult {
    ImportEncoding encoding = ImportEncoding::Ansi;
    qsizetype textStart = 0;  // bytes of a byte-order mark before the text
};

// Examines a file's bytes before its lines are read:
// - a leading FF FE (in a file of more than 2 bytes) or EF BB BF (more than 3)
//   is skipped; neither decides the encoding by itself;
// - a CR byte directly followed by a 00 byte makes the file UTF-16LE;
// - otherwise each byte is judged against UTF-8 sequences; a sequence is
//   judged when an ASCII byte or a new lead byte closes it (well-formed when it
//   had exactly its length; too many continuation bytes make it malformed at
//   once; outside a sequence any other byte of 0x80 and above is malformed,
//   inside one it is ignored). The byte after a CR is not judged. The scan
//   stops at the first CR after any verdict, or at the end of the file, and
//   the last verdict decides: well-formed UTF-8, malformed the 8-bit code
//   page, as is a file without any verdict.
ImportEncodingResult detectImportEncoding(QByteArrayView file);

// An import file's bytes, read whole before anything is checked, or the
// import's message when that fails: "File not found" when nothing is at the
// path, "Could not open file" when it cannot be opened or not be read to its
// end (a file read by halves is never checked).
struct ImportFileBytes {
    QByteArray bytes;
    QString failure;  // empty when the file was read
};
ImportFileBytes readImportFile(const QString &path);

// The title of the list of error lines.
QString importErrorsTitle();

// A profile an import line may name.
struct ImportProfile {
    quint32 id = 0;
    QString name;

    friend bool operator==(const ImportProfile &, const ImportProfile &) = default;
};

// The profiles as the import dialog lists them: by name without regard to
// letter case (then with it, then by id, so that the order is always the
// same).
std::vector<ImportProfile> importProfileList(const std::vector<tdefProfile> &profiles);

// The longest comment a device takes, in bytes of UTF-8.
inline constexpr qsizetype kImportCommentMax = 100;

struct ImportLineError {
    qsizetype line = 0;  // from 1
    QString message;     // "Line 7: Unknown profile"

    friend bool operator==(const ImportLineError &, const ImportLineError &) = default;
};

struct ImportCheckResult {
    ImportEncoding encoding = ImportEncoding::Ansi;
    // Every line read, empty ones included; each is either one accepted
    // device or one error.
    qsizetype lineCount = 0;
    std::vector<uplImportUnit> devices;   // in file order, ready for uplUnitImport
    std::vector<ImportLineError> errors;  // in file order

    QStringList errorMessages() const;
};

// Reads and checks the lines of an import file.
//
// Lines end at CR LF, at CR alone and at LF alone (a CR's following byte is
// part of the line end only when it is LF); line numbers count every line.
// A line holds up to four fields, not trimmed: the serial ends at the first
// comma; the profile name at the second, unless a double quote comes after
// the first comma before the second and its closing quote lies beyond the
// second comma, when it ends at the first comma after that closing quote; the
// enable flag at the next comma; the comment is the rest. Missing fields are
// empty. The checks, in order, each giving the line's only error:
//   serial   8 or 9 digits, at least 10000000    "Line %d: [field] is not a legal device serial number"
//   profile  empty: the default; else "name" ...  "Line %d: Invalid profile name" / "Line %d: Unknown profile"
//   enable   empty, enable or disable (any case)  "Line %d: Unknown enable flag"
//   comment  empty, or "text" ...                 "Line %d: Invalid comment" (also for a NUL in it)
//            at most 100 bytes of UTF-8           "Line %d: Comment too long"
// Text after a closing double quote is ignored. Profile names are compared
// without regard to letter case; the first entry of the list that matches
// wins.
class DeviceImportFile {
public:
    // `profiles`: the dialog's list in its order; `defaultProfile`: the id
    // of a line without profile name.
    DeviceImportFile(const std::vector<ImportProfile> &profiles, quint32 defaultProfile);

    ImportCheckResult check(QByteArrayView file) const;

private:
    template <typename Unit>
    friend class ImportLineReader;

    QHash<QString, quint32> idByFoldedName_;
    quint32 defaultProfile_;
};

}  // namespace upl::model
