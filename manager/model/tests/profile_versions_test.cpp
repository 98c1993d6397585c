// The version inputs of the profile editor: parsers with their codes and
// values, and the messages of each input.
#include "model/profile_versions.h"

#include <gtest/gtest.h>

#include <set>

namespace upl::model {
namespace {

using In = VersionInput;
using E = VersionError;

// Gives each input a readable label for the failure traces below; the trailing "?" is reached only
// by a value outside the six listed enumerators.
const char *inputName(In input)
{
    switch (input) {
    case In::AppVersion: return "app version";
    case In::AppLimit: return "app limit";
    case In::Firmware: return "firmware (older family)";
    case In::SystemLimit: return "system limit";
    case In::RuntimeNewer: return "runtime newer";
    case In::RuntimeOlder: return "runtime older";
    }
    return "?";
}

// The six inputs labelled by inputName, listed once so the messages test can loop over them.
constexpr In kInputs[] = {In::AppVersion,  In::AppLimit,     In::Firmware,
                          In::SystemLimit, In::RuntimeNewer, In::RuntimeOlder};

TEST(ProfileVersions, ParseCodesAndValues)
{
    // One parse case: the input, the device target handed to the parser, the typed text, the
    // expected error, and the value expected when the text is accepted.
    struct Row {
        In input;
        // In these rows the target only changes the newer family's lower bound: SystemLimit
        // accepts 0.49.00 with 331 but refuses it with 250, while RuntimeNewer and RuntimeOlder
        // refuse it even with 331.
        int target;
        const char *text;
        E error;
        // Application style values are major times 100 plus the two digits, so "1.66" gives 166
        // and "299.99" gives 29999. The newer family's rows pack one byte per part, so "1.23.45"
        // gives 0x01, 0x17, 0x2D, that is 0x01172D.
        quint32 value;
    };
    // The rows also fix precedence. An illegal character is reported before a dot count
    // ("1.6a.6"), and a wrong dot count before range ("1.2.3" in the older family). Wrong digit
    // widths such as "1.6", "1." or "1..45" count as out of range rather than as a format fault.
    const Row rows[] = {
        // Application style: one ".", exactly two digits after it, 0.00 … 299.99.
        {In::AppVersion, 0, "1.66", E::None, 166},
        {In::AppVersion, 0, "1.6", E::OutOfRange, 0},
        {In::AppVersion, 0, "1.6.6", E::ExtraDot, 0},
        {In::AppVersion, 0, "1,66", E::IllegalCharacter, 0},
        {In::AppVersion, 0, "1.6a.6", E::IllegalCharacter, 0},  // the character outranks the dots
        {In::AppVersion, 0, "", E::Empty, 0},
        {In::AppVersion, 0, "166", E::MissingDot, 0},
        {In::AppVersion, 0, "1.", E::OutOfRange, 0},
        {In::AppVersion, 0, "1.666", E::OutOfRange, 0},
        {In::AppVersion, 0, ".66", E::None, 66},  // an empty major part is 0
        {In::AppVersion, 0, "0.00", E::None, 0},
        {In::AppVersion, 0, "001.05", E::None, 105},
        {In::AppVersion, 0, "299.99", E::None, 29999},
        {In::AppVersion, 0, "300.00", E::OutOfRange, 0},
        {In::AppVersion, 0, "4294967297.00", E::OutOfRange, 0},  // 2^32 + 1 must not wrap to 1
        {In::AppVersion, 0, "99999999999999999999999.00", E::OutOfRange, 0},
        {In::AppVersion, 0, " 1.66", E::IllegalCharacter, 0},
        {In::AppVersion, 0, "\u0661.66", E::IllegalCharacter, 0},  // a digit, but not an ASCII one
        {In::AppLimit, 0, "2.50", E::None, 250},
        {In::AppLimit, 0, "..", E::ExtraDot, 0},
        // Older family "Firmware": as the application, from 1.00.
        {In::Firmware, 100, "1.00", E::None, 100},
        {In::Firmware, 100, "0.99", E::OutOfRange, 0},
        {In::Firmware, 100, "299.99", E::None, 29999},
        {In::Firmware, 100, "1.2.3", E::ExtraDot, 0},
        // Newer family: two ".", two digits after each, 1.00.00 … 255.99.99.
        {In::SystemLimit, 250, "1.23.45", E::None, 0x01172D},
        {In::SystemLimit, 250, "1.2.3", E::OutOfRange, 0},
        {In::SystemLimit, 250, "1.23", E::MissingDot, 0},
        {In::SystemLimit, 250, "1.23.45.6", E::ExtraDot, 0},
        {In::SystemLimit, 250, "1.23.456", E::OutOfRange, 0},
        {In::SystemLimit, 250, "1..45", E::OutOfRange, 0},
        {In::SystemLimit, 250, "255.99.99", E::None, 0xFF6363},
        {In::SystemLimit, 250, "256.00.00", E::OutOfRange, 0},
        {In::SystemLimit, 250, "0.49.00", E::OutOfRange, 0},
        {In::SystemLimit, 250, "", E::Empty, 0},
        {In::SystemLimit, 250, "1-23-45", E::IllegalCharacter, 0},
        // Target 331's system firmware begins below 1.00.00.
        {In::SystemLimit, 331, "0.49.00", E::None, 0x003100},
        {In::SystemLimit, 331, "0.00.00", E::None, 0},
        {In::SystemLimit, 331, "1.23.45", E::None, 0x01172D},
        {In::RuntimeNewer, 331, "0.49.00", E::OutOfRange, 0},
        {In::RuntimeOlder, 331, "0.49.00", E::OutOfRange, 0},
        {In::RuntimeOlder, 250, "2.00.01", E::None, 0x020001},
    };
    for (const Row &row : rows) {
        // Labels every expectation of the row with input, target and text, so a failure names the
        // case that broke.
        SCOPED_TRACE(testing::Message() << inputName(row.input) << ", target " << row.target << ", \"" << row.text
                                        << '"');
        const VersionParse r = parseVersion(row.input, QString::fromUtf8(row.text), row.target);
        // Prints the result's own code next to the enum comparison to make a mismatch readable.
        EXPECT_EQ(r.error, row.error) << "code " << r.code();
        // The value is checked only for accepted texts; what a refused parse leaves in it is not
        // tested here.
        if (row.error == E::None) {
            EXPECT_EQ(r.value, row.value);
        }
    }
}

TEST(ProfileVersions, ExactMessages)
{
    // One message case. Texts differ by input, and for OutOfRange also by target, because the
    // lowest version shown is given in the target's own format.
    struct Row {
        In input;
        E error;
        int target;
        const char *text;
    };
    // Among application style inputs only AppVersion says "application", and the newer family
    // names system or runtime; RuntimeNewer's range text reads "system runtime". The last row
    // shows that no error gives an empty message.
    const Row rows[] = {
        {In::AppVersion, E::Empty, 0, "Please type a version for the application"},
        {In::AppLimit, E::Empty, 0, "Please type a version"},
        {In::AppVersion, E::IllegalCharacter, 0, "The application version can only contain\nNumbers and '.'. eg. 1.66"},
        {In::AppLimit, E::IllegalCharacter, 0, "The version can only contain\nNumbers and '.'. eg. 1.66"},
        {In::AppVersion, E::MissingDot, 0, "The application version must contain a '.'. eg. 1.66"},
        {In::AppLimit, E::ExtraDot, 0, "The version must contain\nonly one '.'. eg. 1.66"},
        {In::AppVersion, E::OutOfRange, 0, "The application version must be\nbetween 0.00 and 299.99"},
        {In::AppLimit, E::OutOfRange, 0, "The version must be\nbetween 0.00 and 299.99"},
        {In::Firmware, E::MissingDot, 100, "The version must contain a '.'. eg. 1.66"},
        {In::Firmware, E::OutOfRange, 100, "The version must be\nbetween 1.00 and 299.99"},
        {In::SystemLimit, E::Empty, 250, "Please type a system version"},
        {In::RuntimeNewer, E::Empty, 250, "Please type a runtime version"},
        {In::SystemLimit, E::MissingDot, 250, "The system version must contain two '.'. eg. 1.23.45"},
        {In::RuntimeOlder, E::ExtraDot, 250, "The runtime version must contain\nonly two '.'. eg. 1.23.45"},
        // The lowest version in the target's own format.
        {In::SystemLimit, E::OutOfRange, 250, "The system version must be\nbetween 1.00.00 and 255.99.99"},
        {In::SystemLimit, E::OutOfRange, 331, "The system version must be\nbetween 0.49.00 and 255.99.99"},
        {In::RuntimeNewer, E::OutOfRange, 331, "The system runtime must be\nbetween 1.00.00 and 255.99.99"},
        {In::RuntimeOlder, E::OutOfRange, 250, "The runtime version must be\nbetween 1.00.00 and 255.99.99"},
        {In::AppVersion, E::None, 0, ""},
    };
    // Compares as std::string so gtest prints both texts on a mismatch.
    for (const Row &row : rows)
        EXPECT_EQ(versionMessage(row.input, row.error, row.target).toStdString(), row.text)
            << inputName(row.input) << ", code " << int(row.error) << ", target " << row.target;
}

TEST(ProfileVersions, EveryCodeOfEveryInputHasItsOwnMessage)
{
    // For each input, the codes after None must each give a non-empty text, with no "%s" left
    // unfilled, and differ from that input's other codes. The set is rebuilt for each input, so
    // two inputs may share a text.
    for (const In input : kInputs) {
        std::set<QString> seen;
        for (int code = 1; code <= 5; ++code) {
            // E(code) casts the integer, so this relies on the enum numbering its error codes 1 to
            // 5; target 250 is used for every input.
            const QString text = versionMessage(input, E(code), 250);
            EXPECT_FALSE(text.isEmpty()) << inputName(input) << ", code " << code;
            EXPECT_FALSE(text.contains(QLatin1StringView("%s"))) << inputName(input) << ", code " << code;
            EXPECT_TRUE(seen.insert(text).second) << inputName(input) << ", code " << code;
        }
    }
}

TEST(ProfileVersions, AcceptedValuesFormatBack)
{
    // versionInputText takes no target, so formatting does not depend on it; the target is needed
    // only for the parse back, where 0.49.00 passes only with 331.
    struct Row {
        In input;
        int target;
        quint32 value;
        const char *text;
    };
    const Row rows[] = {
        {In::AppVersion, 0, 0, "0.00"},
        {In::AppLimit, 0, 5, "0.05"},
        {In::Firmware, 100, 29999, "299.99"},
        {In::SystemLimit, 331, 0x003100, "0.49.00"},
        {In::SystemLimit, 250, 0x01172D, "1.23.45"},
        {In::RuntimeNewer, 250, 0xFF6363, "255.99.99"},
    };
    for (const Row &row : rows) {
        const QString text = versionInputText(row.input, row.value);
        EXPECT_EQ(text.toStdString(), row.text) << inputName(row.input);
        // Round trip: the formatted text must parse, with the row's target, to the value it came
        // from; for example 5 formats to "0.05" and parses back to 5.
        const VersionParse back = parseVersion(row.input, text, row.target);
        EXPECT_TRUE(back.ok() && back.value == row.value) << inputName(row.input) << ", " << row.text;
    }
}

}  // namespace
}  // namespace upl::model
