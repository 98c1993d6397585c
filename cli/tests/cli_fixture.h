/*
 * Starts one simulator for the whole test suite, with kFleet devices, the password kPassword and
 * two hub names, on a port it picks itself. Each test gets a fresh temporary home whose INI
 * settings point the program at that simulator. run() calls cli::run in process, with standard
 * output and error caught in memory streams, and checks that kPassword shows in neither. The
 * simulator lives from SetUpTestSuite to TearDownTestSuite, so whatever one test changes on it
 * stays for the tests after it; the settings and UPL_PASSWORD are set anew before each test.
 */
#pragma once

// The fixture of the uplctl tests: the in-process simulator with a small
// fleet, the manager's settings pointing at it in a temporary home, and the
// program run in process with its output captured (the password is checked
// to be absent from everything printed).
#include "cli/uplctl.h"

#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace upl::cli {

inline constexpr char kPassword[] = "Pw-7f3Kq9";  // distinctive, so that any trace of it is found
// Enough devices for the device tests, which ask for at least 200 and take devices up to index 270
// of the fleet sorted by serial.
inline constexpr std::size_t kFleet = 300;

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// One CSV record per line (the test's texts hold no line breaks).
inline std::vector<std::string> csvFields(const std::string &line)
{
    // Starts with one empty field, so an empty line gives one empty field and a trailing comma
    // adds an empty last one. A doubled quote inside quotes gives one quote: a,"b ""c""",d yields
    // a, b "c" and d.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Splits `text` at each `end`; a trailing separator adds no empty last element, so "a\nb\n" gives
// a and b, while "a\n\nb" keeps an empty middle one.
inline std::vector<std::string> lines(const std::string &text, const std::string &end)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t next = text.find(end, at);
        if (next == std::string::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, next - at));
        at = next + end.size();
    }
    return out;
}

class Uplctl : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sim::Options options;
        // Port 0 leaves the choice of port to the simulator; SetUp reads the real one back through
        // port().
        options.port = 0;
        options.devices = kFleet;
        options.churn = 0;
        options.password = kPassword;
        options.hubNames = {"HUB-NORTH", "HUB-SOUTH"};
        server_ = new sim::Simulator(options);
        server_->start();
        // Texts a writer must quote.
        const auto fleet = server_->devices();
        // rfind("ok", 0) is 0 only when the simulator's answer starts with "ok", so a refused
        // control command stops the suite's setup.
        ASSERT_EQ(server_->command("set " + std::to_string(fleet[3].serial) + " comment=a, \"quoted\" comment")
                      .rfind("ok", 0),
                  0u);
        ASSERT_EQ(server_->command("set " + std::to_string(fleet[5].serial) + " status=31").rfind("ok", 0), 0u);
        ASSERT_EQ(server_->command("set " + std::to_string(fleet[8].serial) + " status=31").rfind("ok", 0), 0u);
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        settings_ = std::make_unique<QSettings>(home_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        settings_->setValue(QStringLiteral("Gateway/Addr"), QStringLiteral("127.0.0.1"));
        settings_->setValue(QStringLiteral("Gateway/Port"), server_->port());
        settings_->setValue(QStringLiteral("Gateway/Key"), QStringLiteral("5E17C0A9"));
        // The simulator's password reaches the program through UPL_PASSWORD; TearDown removes it
        // so that no test starts with a value left by another.
        qputenv("UPL_PASSWORD", kPassword);
    }
    void TearDown() override { qunsetenv("UPL_PASSWORD"); }

    using Confirm = std::function<std::optional<bool>(const QString &)>;

    Result run(const QStringList &arguments, const Confirm &confirm = {})
    {
        Result r;
        char *outBuffer = nullptr, *errBuffer = nullptr;
        size_t outSize = 0, errSize = 0;
        std::FILE *out = open_memstream(&outBuffer, &outSize);
        std::FILE *err = open_memstream(&errBuffer, &errSize);
        Environment env;
        env.out = out;
        env.err = err;
        if (in_)
            env.in = in_;
        // A password prompt always declines, so a run that would ask never waits for a terminal
        // that the tests do not have.
        env.askPassword = [](const QString &) { return std::nullopt; };  // no terminal
        env.confirm = confirm;
        env.settings = settings_.get();
        env.dataFolder = home_.path();
        r.code = cli::run(QStringList{QStringLiteral("uplctl")} + arguments, env);
        // The memory streams hand over their buffers and sizes only once closed, so both are
        // closed before the output is read.
        std::fclose(out);
        std::fclose(err);
        r.out.assign(outBuffer, outSize);
        r.err.assign(errBuffer, errSize);
        std::free(outBuffer);
        std::free(errBuffer);
        // Whatever happened, the password is never printed.
        EXPECT_EQ(r.out.find(kPassword), std::string::npos) << arguments.join(' ').toStdString();
        EXPECT_EQ(r.err.find(kPassword), std::string::npos) << arguments.join(' ').toStdString();
        return r;
    }

    // Sorted by serial, so neighbouring indices are neighbouring serials, which the range helpers
    // of the device tests build on.
    static std::vector<sim::DeviceSnapshot> fleetBySerial()
    {
        auto fleet = server_->devices();
        std::sort(fleet.begin(), fleet.end(), [](const auto &a, const auto &b) { return a.serial < b.serial; });
        return fleet;
    }

    static inline sim::Simulator *server_ = nullptr;
    QTemporaryDir home_;
    std::unique_ptr<QSettings> settings_;
    std::FILE *in_ = nullptr;  // the standard input of run(); null: the process's own
};

}  // namespace upl::cli
