// The tests' time scale: the run's factor, stretched further when the machine is busier as a wait begins, for the C++
// tests and their scripts alike.

#include "support/TimeScale.h"
#include "support/EventWait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace vesper::test {
namespace {

/// Puts a load reading of the test's own in place of the machine's for as long as it lives.
class InjectedLoad
{
public:
    InjectedLoad() : m_previous(replaceLoadReading([this] { return m_load; })) {}
    ~InjectedLoad() { replaceLoadReading(m_previous); }
    void set(std::optional<double> loadPerCore) { m_load = loadPerCore; }

private:
    std::optional<double> m_load;
    LoadReading m_previous;
};

TEST(TimeScale, TheLargerOfTheRunsFactorAndTheLoadPerCoreNowBetweenOneAndTen)
{
    const struct
    {
        const char* name;
        double runFactor;
        std::optional<double> loadPerCore;
        double scale;
    } cases[] = {
        {"a calm machine", 1.0, 0.2, 1.0},
        {"a run started busy on a machine that calmed down", 3.0, 0.5, 3.0},
        {"a machine busier than when the run started", 1.5, 4.25, 4.25},
        {"a load that cannot be read", 2.0, std::nullopt, 2.0},
        {"a factor below one", 0.1, 0.3, 1.0},
        {"a load past the largest", 2.0, 43.0 / 8 * 3, 10.0},
        {"a factor past the largest", 25.0, 1.0, 10.0},
        {"a load that is no number", 2.0, std::nan(""), 2.0},
    };
    for (const auto& testCase : cases)
        EXPECT_DOUBLE_EQ(timeScaleFor(testCase.runFactor, testCase.loadPerCore), testCase.scale) << testCase.name;
}

TEST(TimeScale, DeadlinesFollowTheLoadAsEachWaitBegins)
{
    const double run = runTimeScale();
    InjectedLoad load;
    load.set(std::nullopt);
    EXPECT_EQ(scaledMilliseconds(1000), std::lround(1000 * run));
    load.set(run + 1.5);
    EXPECT_DOUBLE_EQ(timeScale(), std::min(run + 1.5, 10.0));
    EXPECT_DOUBLE_EQ(scaledSeconds(2), 2 * std::min(run + 1.5, 10.0));
    load.set(40.0);
    EXPECT_EQ(scaledWholeSeconds(3), 30);
    // A wait that begins now gives the condition the longer time.
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(runEventsUntil([] { return false; }, 20));
    // Far beyond the 20 ms unstretched; a coarse timer may end up to 5% before its 200.
    EXPECT_GE(elapsed.elapsed(), 190);
    load.set(0.0);
    EXPECT_DOUBLE_EQ(timeScale(), run) << "the run's factor holds when the machine calms down";
}

/// The scale for this run's factor on the machine as it is now, read as the rule reads it.
double machineScale(double runFactor)
{
    double load = 0;
    return timeScaleFor(runFactor, ::getloadavg(&load, 1) == 1
                                       ? std::optional(load / std::max(1, QThread::idealThreadCount()))
                                       : std::nullopt);
}

TEST(TimeScale, TheScriptsFollowTheSameRuleAsTheyAskIt)
{
    // The run's factor and the program are in the environment the test programs give their children.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    ASSERT_EQ(environment.value(QStringLiteral("VESPER_TEST_TIME_SCALE")).toDouble(),
              std::round(runTimeScale() * 100) / 100);
    ASSERT_FALSE(environment.value(QStringLiteral("VESPER_TEST_TIME_SCALE_PROGRAM")).isEmpty());
    const auto askScript = [&](const QString& runFactor) -> std::optional<double> {
        QProcessEnvironment child = environment;
        child.insert(QStringLiteral("VESPER_TEST_TIME_SCALE"), runFactor);
        QProcess script;
        script.setProcessEnvironment(child);
        script.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys; sys.path.insert(0, sys.argv[1]); from time_scale import scaled; "
                                     "print(scaled(2))"),
                      QStringLiteral(VESPER_TEST_SUPPORT_DIR)});
        if (!script.waitForFinished(scaledMilliseconds(30000)) || script.exitCode() != 0)
            return std::nullopt;
        bool isNumber = false;
        const double seconds = script.readAllStandardOutput().trimmed().toDouble(&isNumber);
        return isNumber ? std::optional(seconds) : std::nullopt;
    };
    // The machine's load moves slowly; it is read before and after the script's own reading.
    const struct
    {
        const char* runFactor;
        double value;
    } factors[] = {{"10", 10.0}, {"1", 1.0}, {"2.5", 2.5}};
    for (const auto& factor : factors) {
        const double before = machineScale(factor.value);
        const std::optional<double> seconds = askScript(QString::fromLatin1(factor.runFactor));
        ASSERT_TRUE(seconds) << factor.runFactor;
        const double after = machineScale(factor.value);
        EXPECT_GE(*seconds, 2 * std::min(before, after) - 0.02) << factor.runFactor;
        EXPECT_LE(*seconds, 2 * std::max(before, after) + 0.02) << factor.runFactor;
    }
}

} // namespace
} // namespace vesper::test
