// The readers of process memory, network counters and sensors on fixture /proc and /sys trees.
#include "engine/core/Error.h"
#include "engine/monitor/HardwareSensors.h"
#include "engine/monitor/MemoryUsage.h"
#include "engine/monitor/NetworkCounters.h"
#include "support/FixtureProcesses.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

namespace veldmark {
namespace {

using test::FixtureProcesses;
using test::makeFolder;
using test::writeFile;

// A footprint is the anonymous resident memory plus the swapped memory, taken from the process's
// status file. When it can't be had, the result is empty rather than 0.
TEST(MemoryUsageFootprint, SumsAnonymousResidentAndSwappedMemoryOfLiveProcessesOnly) {
    QTemporaryDir dir;
    const FixtureProcesses proc(dir.path() + QStringLiteral("/proc"));
    FixtureProcesses::Process app;
    app.pid = 40;
    app.rssAnonKilobytes = 300;
    app.vmSwapKilobytes = 12;
    proc.add(app);
    FixtureProcesses::Process zombie; // the kernel writes no memory lines for a zombie or a kernel thread
    zombie.pid = 41;
    zombie.state = 'Z';
    proc.add(zombie);
    FixtureProcesses::Process unswapped;
    unswapped.pid = 42;
    unswapped.rssAnonKilobytes = 5;
    unswapped.vmSwapKilobytes = 0;
    proc.add(unswapped);
    // The RssAnon line is well formed, but the padding brings the file to more than 71,680 bytes,
    // beyond the 65,536 of the limit. Only the size can make this one fail.
    writeFile(proc.root() + QStringLiteral("/43/status"),
              "Name:\tbig\nRssAnon:\t1 kB\n" + QByteArray(70 * 1024, ' ') + '\n');
    writeFile(proc.root() + QStringLiteral("/44/status"), "Name:\tx\nRssAnon:\tmany kB\n");

    // Pid 40 has 300 kB resident and 12 kB swapped, so 312 × 1024 bytes are expected.
    const struct Case {
        const char* name;
        qint32 pid;
        std::optional<quint64> bytes;
    } cases[] = {
        {"the sum", 40, 312u * 1024},
        {"nothing swapped", 42, 5u * 1024},
        {"pid 0", 0, std::nullopt},
        {"a negative pid", -1, std::nullopt},
        {"a process that ended", 39, std::nullopt},
        {"a zombie", 41, std::nullopt},
        {"a status beyond 64 KiB", 43, std::nullopt},
        {"no number", 44, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MemoryUsage::footprint(c.pid, proc.root()), c.bytes);
    }
    // This process has memory of its own.
    EXPECT_GT(MemoryUsage::footprint(qint32(::getpid())).value_or(0), 0u);
}

// A /sys and /proc of files with network interfaces.
class NetworkTree {
public:
    // The folder of interfaces exists from the start, but net/dev appears only once table() is
    // called. The files live as long as the tree, since the temporary folder removes them when it
    // is destroyed.
    NetworkTree() {
        m_proc = m_dir.path() + QStringLiteral("/proc");
        m_sys = m_dir.path() + QStringLiteral("/sys");
        makeFolder(m_sys + QStringLiteral("/class/net"));
    }
    const QString& proc() const { return m_proc; }
    const QString& sys() const { return m_sys; }

    // Writes the three files the tests vary, and a device folder only for hardware. Flags are
    // passed as text, so the caller chooses how they are written.
    void interface(const QString& name, int index, const QByteArray& flags, int type, bool device) {
        const QString folder = m_sys + QStringLiteral("/class/net/") + name;
        writeFile(folder + QStringLiteral("/flags"), flags + '\n');
        writeFile(folder + QStringLiteral("/type"), QByteArray::number(type) + '\n');
        writeFile(folder + QStringLiteral("/ifindex"), QByteArray::number(index) + '\n');
        if (device) {
            makeFolder(folder + QStringLiteral("/device"));
        }
    }
    // Takes the complete text, header included, so that a test can shorten or break any part of
    // it.
    void table(const QByteArray& text) { writeFile(m_proc + QStringLiteral("/net/dev"), text); }

    static QByteArray header() {
        return "Inter-|   Receive                                                |  Transmit\n"
               " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo "
               "colls carrier compressed\n";
    }
    // One line: received bytes first, sent bytes ninth.
    static QByteArray line(const QByteArray& name, quint64 received, quint64 sent) {
        // Seven other counters follow each byte count, which makes sixteen in all. The name is
        // padded to six characters, as in "  eth0".
        return name.rightJustified(6) + ": " + QByteArray::number(received) + " 10 0 0 0 0 0 0 " +
               QByteArray::number(sent) + " 20 0 0 0 0 0 0\n";
    }

private:
    QTemporaryDir m_dir;
    QString m_proc;
    QString m_sys;
};

TEST(NetworkCounters, CountsUpEthernetDevicesByIndexAndSkipsTheRest) {
    NetworkTree tree;
    // 0x1003 and the 0x1002 of eth1 differ only in the lowest bit, the up flag of Linux
    // interfaces.
    tree.interface(QStringLiteral("eth0"), 2, "0x1003", 1, true);
    tree.interface(QStringLiteral("wlan0"), 70000, "0x1003", 1, true); // Wi-Fi is typed Ethernet; a large index
    tree.interface(QStringLiteral("lo"), 1, "0x9", 772, false);
    tree.interface(QStringLiteral("br0"), 4, "0x1003", 1, false); // a bridge has no device
    tree.interface(QStringLiteral("eth1"), 5, "0x1002", 1, true); // down
    // veth9 has a line in the table but no folder under /sys. It has to be skipped without failing
    // the reading. br0 repeats the traffic of eth0, which would be counted twice if bridges were
    // included.
    tree.table(NetworkTree::header() + NetworkTree::line("lo", 999, 999) + NetworkTree::line("eth0", 1000, 500) +
               NetworkTree::line("wlan0", 7, 8) + NetworkTree::line("br0", 1000, 500) +
               NetworkTree::line("eth1", 3, 3) + NetworkTree::line("veth9", 1, 1)); // veth9 went away
    const NetworkCounters counters = NetworkCounters::read(tree.proc(), tree.sys());
    // Sent bytes come first in Bytes, the reverse of the table: eth0 received 1000 and sent 500,
    // hence {500, 1000}.
    const QHash<quint32, NetworkCounters::Bytes> expected{{2, {500, 1000}}, {70000, {8, 7}}};
    EXPECT_EQ(counters.interfaces, expected);
    EXPECT_GT(counters.time, 0);

    // Nothing counted is an empty reading, and time passing between two of them is no traffic.
    tree.table(NetworkTree::header() + NetworkTree::line("lo", 5, 5));
    NetworkCounters first = NetworkCounters::read(tree.proc(), tree.sys());
    EXPECT_TRUE(first.interfaces.isEmpty());
    // A copy moved three seconds on. The elapsed time is positive, so the rate exists and is 0; an
    // empty rate is kept for readings that can't be compared.
    NetworkCounters later = first;
    later.time += 3;
    const std::optional<NetworkCounters::Rate> idle = later.rate(first);
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->upload, 0);
    EXPECT_EQ(idle->download, 0);
}

TEST(NetworkCounters, RefusesMalformedOrOversizedTables) {
    NetworkTree tree;
    // The interface itself is valid and up, so the refusals in the loop come from the table.
    tree.interface(QStringLiteral("eth0"), 2, "0x1003", 1, true);
    const QByteArray sixteen = NetworkTree::line("eth0", 1, 2);
    // Two counter lines stand where the header should be, so a reader that just skipped two lines
    // would find an empty table and not complain. The counter lines hold fifteen or seventeen
    // values against the sixteen required. The name ".." would lead out of class/net once joined
    // to the path.
    const struct Case {
        const char* name;
        QByteArray table;
    } cases[] = {
        {"no header", sixteen + sixteen},
        {"one header line", NetworkTree::header().left(NetworkTree::header().indexOf('\n') + 1)},
        {"a short line", NetworkTree::header() + "  eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"},
        {"a counter that is no number", NetworkTree::header() + "  eth0: 1 2 3 4 5 6 7 8 x 10 11 12 13 14 15 16\n"},
        {"seventeen counters", NetworkTree::header() + "  eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n"},
        {"a line without a name", NetworkTree::header() + "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"},
        {"a name leaving its folder", NetworkTree::header() + NetworkTree::line("..", 1, 2)},
        {"2 MiB", NetworkTree::header() + QByteArray(2 * 1024 * 1024, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.table(c.table);
        // Caught by hand because the error code matters as well as the type, which is all
        // EXPECT_THROW checks.
        try {
            NetworkCounters::read(tree.proc(), tree.sys());
            ADD_FAILURE() << "read";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), FileError::ReadCorruptFile);
        }
    }
    // With a valid table again, flags that are no number must still fail the reading.
    tree.table(NetworkTree::header() + sixteen);
    writeFile(tree.sys() + QStringLiteral("/class/net/eth0/flags"), "up\n");
    EXPECT_THROW(NetworkCounters::read(tree.proc(), tree.sys()), FileError);
    // A missing table is a SystemError, while a malformed one is a FileError, so a caller can tell
    // the two apart.
    QFile::remove(tree.proc() + QStringLiteral("/net/dev"));
    EXPECT_THROW(NetworkCounters::read(tree.proc(), tree.sys()), SystemError);
}

TEST(NetworkCounters, RatesCountOnlyInterfacesBothReadingsHaveWithCountersGoingUp) {
    // Read at time 10, with sent bytes before received ones. At time 12 interface 1 has gone from
    // 100 to 300 and from 1000 to 1400, giving 200 / 2 = 100 up and 400 / 2 = 200 down. Interface
    // 2 sends fewer bytes than before but receives 100 more; the expected 200 shows that its whole
    // reading is dropped, not just the falling counter.
    const NetworkCounters older{{{1, {100, 1000}}, {2, {100, 100}}, {3, {5, 5}}}, 10};
    const struct Case {
        const char* name;
        NetworkCounters newer;
        std::optional<double> upload, download;
    } cases[] = {
        {"two seconds", {{{1, {300, 1400}}}, 12}, 100, 200},
        {"counters going back add nothing", {{{1, {300, 1400}}, {2, {50, 200}}}, 12}, 100, 200},
        {"a one-reading interface adds nothing", {{{1, {300, 1400}}, {9, {1000000, 1000000}}}, 12}, 100, 200},
        {"equal times", {{{1, {300, 1400}}}, 10}, std::nullopt, std::nullopt},
        {"a clock gone back", {{{1, {300, 1400}}}, 9}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<NetworkCounters::Rate> rate = c.newer.rate(older);
        // Stops here on a mismatch, since the lines below read the expected values, which are
        // empty in the cases without a rate.
        ASSERT_EQ(rate.has_value(), c.upload.has_value());
        if (rate) {
            EXPECT_DOUBLE_EQ(rate->upload, *c.upload);
            EXPECT_DOUBLE_EQ(rate->download, *c.download);
        }
    }
}

// A /sys of files with hardware-monitor chips and thermal zones.
class SensorTree {
public:
    // The temporary folder itself serves as /sys and starts empty, which the case without any
    // hwmon folder relies on.
    QString sys() const { return m_dir.path(); }
    // hwmon<number> named `name`, with `values` (file name → text, a line feed added).
    void chip(int number, const QByteArray& name, const QList<std::pair<QByteArray, QByteArray>>& values) {
        const QString folder = m_dir.path() + QStringLiteral("/class/hwmon/hwmon") + QString::number(number);
        writeFile(folder + QStringLiteral("/name"), name + '\n');
        for (const auto& [file, text] : values) {
            writeFile(folder + QLatin1Char('/') + QString::fromUtf8(file), text + '\n');
        }
    }
    // Temperatures are written in thousandths of a degree, so "61000" is 61 degrees.
    void zone(int number, const QByteArray& type, const QByteArray& millidegrees) {
        const QString folder = m_dir.path() + QStringLiteral("/class/thermal/thermal_zone") + QString::number(number);
        writeFile(folder + QStringLiteral("/type"), type + '\n');
        writeFile(folder + QStringLiteral("/temp"), millidegrees + '\n');
    }

private:
    QTemporaryDir m_dir;
};

// Fan 1 reads first + 1, so the speeds differ and a list in the wrong order would show.
QList<std::pair<QByteArray, QByteArray>> fans(int count, int first = 1000) {
    QList<std::pair<QByteArray, QByteArray>> values;
    for (int i = 1; i <= count; ++i) {
        values.append({"fan" + QByteArray::number(i) + "_input", QByteArray::number(first + i)});
    }
    return values;
}

TEST(HardwareSensors, TakesTheSmcFirstThenProcessorChipsAndZonesWithEveryChipsFans) {
    using Values = QList<std::pair<QByteArray, QByteArray>>;
    // Label and input share a number, counted from 1: the second key becomes temp2_label and
    // temp2_input. The reader needs that pairing to know which key a value belongs to.
    const auto smcTemperatures = [](const QList<std::pair<QByteArray, QByteArray>>& keys) {
        Values values;
        int n = 1;
        for (const auto& [key, millidegrees] : keys) {
            values.append({"temp" + QByteArray::number(n) + "_label", key});
            values.append({"temp" + QByteArray::number(n) + "_input", millidegrees});
            ++n;
        }
        return values;
    };
    // Covers which source is used and which values count. Temperatures from 1 to 125 degrees are
    // accepted, both ends included, so 999 and 125001 thousandths are refused. Temperature and
    // fans are judged apart: a dropped fan list leaves the temperature in place.
    const struct Case {
        const char* name;
        std::function<void(SensorTree&)> build;
        std::optional<double> temperature;
        std::optional<QList<double>> fans;
    } cases[] = {
        {"0 and 130 ignored, a key off the table never read",
         [&](SensorTree& t) {
             // 0 and 130 degrees are out of range, and TA0P is passed over although its 100 is
             // higher, which leaves the 90 of Tp09.
             t.chip(0, "applesmc",
                    smcTemperatures({{"TC0P", "0"}, {"TC0D", "130000"}, {"Tp09", "90000"}, {"TA0P", "100000"}}) +
                        fans(2));
         },
         90.0, QList<double>{1001, 1002}},
        {"1 counted",
         [&](SensorTree& t) { t.chip(0, "applesmc", smcTemperatures({{"Tp0L", "1000"}, {"Tp01", "999"}}) + fans(1)); },
         1.0, QList<double>{1001}},
        {"125 counted, 17 fans drop the list",
         [&](SensorTree& t) {
             // One fan more than the sixteen a list may have. The list is dropped whole rather
             // than cut short.
             t.chip(0, "applesmc", smcTemperatures({{"TC0P", "125001"}, {"Tp0H", "125000"}}) + fans(17));
         },
         125.0, std::nullopt},
        {"16 fans are a list",
         [&](SensorTree& t) { t.chip(0, "applesmc", smcTemperatures({{"TC0P", "50000"}}) + fans(16)); }, 50.0,
         [] {
             QList<double> speeds;
             // Matches what fans(16) writes, 1001 up to 1016.
             for (int i = 1; i <= 16; ++i) {
                 speeds.append(1000 + i);
             }
             return speeds;
         }()},
        {"a speed missing drops the list",
         [&](SensorTree& t) {
             // Fan 2 is missing between 1 and 3. The list carries no fan numbers, so closing the
             // gap would show fan 3 in the place of fan 2.
             t.chip(0, "applesmc", smcTemperatures({{"TC0P", "50000"}}) + Values{{"fan1_input", "900"}, {"fan3_input", "900"}});
         },
         50.0, std::nullopt},
        {"a speed of 30001 drops the list",
         [&](SensorTree& t) {
             // One refused speed also loses the good 900 beside it.
             t.chip(0, "applesmc", smcTemperatures({{"TC0P", "50000"}}) + Values{{"fan1_input", "900"}, {"fan2_input", "30001"}});
         },
         50.0, std::nullopt},
        {"an SMC without fans has an empty list, and no temperature is needed",
         [&](SensorTree& t) {
             // This SMC has a value, so it is the one used even though it yields no temperature:
             // the 70 degrees of coretemp are not taken in its place.
             t.chip(0, "applesmc", smcTemperatures({{"TB0T", "30000"}}));
             t.chip(1, "coretemp", {{"temp1_input", "70000"}});
         },
         std::nullopt, QList<double>{}},
        {"an empty SMC falls through to the processor chip and every chip's fans",
         [&](SensorTree& t) {
             // Only the name file is written here, and an SMC without values doesn't count as one.
             t.chip(0, "applesmc", {});
             t.chip(2, "coretemp", {{"temp1_input", "48000"}, {"temp2_input", "55000"}});
             // Chips go by number, so hwmon3 comes before hwmon10, which text order would reverse.
             // Fans go by number too, though fan2 is written first here. The 99 degrees are
             // ignored since this is no processor chip, and coretemp gives the higher of its two,
             // 55.
             t.chip(10, "nct6775", Values{{"fan2_input", "700"}, {"fan1_input", "600"}, {"temp1_input", "99000"}});
             t.chip(3, "thinkpad", {{"fan1_input", "2500"}});
         },
         55.0, QList<double>{2500, 600, 700}},
        {"a disk's temperature is never read, and no fans is no list",
         [&](SensorTree& t) {
             // The disk is hotter at 90 degrees, yet the processor's 62.5 is taken. With no fan on
             // these chips the list is absent, where the SMC case above has an empty one.
             t.chip(0, "drivetemp", {{"temp1_input", "90000"}});
             t.chip(1, "k10temp", {{"temp1_input", "62500"}});
         },
         62.5, std::nullopt},
        {"thermal zones of the processor when no chip gave one",
         [&](SensorTree& t) {
             // acpitz is passed over both as a chip and as a zone in spite of its 80 degrees. Of
             // the two processor zones the hotter wins, 61 over 59.
             t.chip(0, "acpitz", {{"temp1_input", "80000"}});
             t.zone(0, "acpitz", "80000");
             t.zone(1, "x86_pkg_temp", "61000");
             t.zone(2, "cpu-thermal", "59000");
         },
         61.0, std::nullopt},
        {"a fan that does not read drops the list",
         [&](SensorTree& t) { t.chip(0, "zenpower", Values{{"temp1_input", "40000"}, {"fan1_input", "fast"}}); }, 40.0,
         std::nullopt},
        {"no hwmon", [](SensorTree&) {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, so no chip or fan file is left over from the one before.
        SensorTree tree;
        c.build(tree);
        const HardwareSensors reading = HardwareSensors::read(tree.sys());
        EXPECT_EQ(reading.temperature, c.temperature);
        EXPECT_EQ(reading.fanSpeeds, c.fans);
    }
}

// Runs on whatever machine the tests are on, which may have no sensors at all. A missing
// temperature is therefore accepted, and only one that was read is held to the range.
TEST(HardwareSensors, ReadsTheRealMachineWithoutThrowing) {
    const HardwareSensors reading = HardwareSensors::read();
    if (reading.temperature) {
        EXPECT_GE(*reading.temperature, 1);
        EXPECT_LE(*reading.temperature, 125);
    }
    // Reads the real network tables too, so an exception from them would fail this test.
    EXPECT_GE(NetworkCounters::read().time, 0);
}

} // namespace
} // namespace veldmark
