/*
 * Checks the document side of data collection. This covers update clients, whose intervals come
 * from requested rates and who become due on a clock; the registration table, limited to
 * MAX_VIEW_WINDOWS entries and needing a camera; and the update hold counter with its timed
 * release. It also covers the global collection switch and the hints it sends to views, extension
 * replacement, bounded date and time strings, and how the document template opens documents. A
 * fake clock drives all timing, and FakeTimers fires the document's timers when the test advances
 * that clock.
 */
#include "framework/windowtimers.h"
#include "framework/zelkdoc.h"
#include "framework/zelkview.h"
#include "platform/core/msclock.h"
#include "support/testsupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>

namespace {

// Acquisition hooks are stubbed out; the camera flag lets a test switch CheckCameraPresent between
// present and absent.
class TestDoc : public CZelkDoc {
public:
    bool camera = true;
    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    bool CheckCameraPresent() override { return camera; }
};

// Each hint passed to OnUpdate is kept in order, so a test can compare the exact sequence of
// notifications.
class RecordingView : public CZelkView {
public:
    std::vector<std::intptr_t> hints;
    void OnUpdate(CZelkView*, std::intptr_t hint) override { hints.push_back(hint); }
};

// Main-window timers that fire when the test advances the clock past their period.
class FakeTimers : public CWindowTimers {
public:
    struct Timer {
        unsigned period;
        std::uint32_t start;
    };
    std::map<unsigned, Timer> running;
    // Registering itself as the main timer host sends the document's SetTimer and KillTimer calls
    // here; the destructor unregisters it before the object goes away.
    FakeTimers() { SetMain(this); }
    ~FakeTimers() override { SetMain(nullptr); }
    // Setting an id that is already running overwrites its entry, which restarts its period from
    // the current clock.
    bool SetTimer(unsigned id, unsigned ms) override {
        running[id] = {ms, vantrel::NowMs()};
        return true;
    }
    void KillTimer(unsigned id) override { running.erase(id); }
    void FireDue(CZelkDoc& doc) {
        // The iterator moves on before OnTimer, because the handler may call KillTimer and erase
        // the current entry. A due timer is not restarted, so it fires again on each FireDue until
        // it is killed. The unsigned subtraction also gives the elapsed time across a clock wrap.
        for (auto it = running.begin(); it != running.end();) {
            const unsigned id = it->first;
            const bool due = vantrel::NowMs() - it->second.start >= it->second.period;
            ++it;
            if (due) doc.OnTimer(id);
        }
    }
};

} // namespace

TEST(UpdateClients, IntervalsFromRequests) {
    vantrel::test::FakeClock clock;
    struct Case {
        unsigned request, interval;
    };
    // A request below 10 gives a 10 ms interval, and from 10 upward the interval is the request
    // minus 5: 9 gives 10, 10 gives 5 and 1000 gives 995.
    for (const Case c : {Case{0, 10}, {9, 10}, {10, 5}, {1000, 995}}) {
        UpdateClient client(true, c.request, nullptr);
        EXPECT_EQ(client.nIntervalMs, c.interval) << c.request;
    }
}

TEST(UpdateClients, DueTest) {
    vantrel::test::FakeClock clock(1000);
    // The client starts counting from the fake clock's 1000. Once it is due at 1100 it counts from
    // 1100, so 1150 is only 50 ms on and is not due.
    UpdateClient client(true, 105, nullptr); // 100 ms
    EXPECT_FALSE(client.IsDue(1000));
    EXPECT_FALSE(client.IsDue(1099));
    EXPECT_TRUE(client.IsDue(1100));
    EXPECT_FALSE(client.IsDue(1150));
    EXPECT_TRUE(client.IsDue(999)); // the clock went back (wrapped): due
    client.bEnabled = 0;
    // A disabled client is not due however much time has passed.
    EXPECT_FALSE(client.IsDue(5000));
}

TEST(UpdateClients, RegisterReplaceLimitAndUnregister) {
    vantrel::test::FakeClock clock(500);
    TestDoc doc;
    std::vector<std::unique_ptr<RecordingView>> views;
    // As many views as the document may have windows, and one more.
    for (int i = 0; i <= int(MAX_VIEW_WINDOWS); ++i) views.push_back(std::make_unique<RecordingView>());

    EXPECT_TRUE(doc.RegisterUpdateClient(true, 100, views[0].get()));
    clock.Advance(50);
    // Registering the same view again updates its entry in place. The interval becomes 200 − 5 =
    // 195, the last tick becomes the clock's 550, and the client is now disabled.
    EXPECT_TRUE(doc.RegisterUpdateClient(false, 200, views[0].get())); // replaced
    EXPECT_EQ(doc.GetUpdateClientCount(), 1);
    EXPECT_EQ(doc.GetUpdateClient(0)->nIntervalMs, 195u);
    EXPECT_EQ(doc.GetUpdateClient(0)->nLastTick, 550u);
    EXPECT_EQ(doc.GetUpdateClient(0)->bEnabled, 0);

    // Every window the document may have collects; beyond that a client is refused.
    const int most = int(MAX_VIEW_WINDOWS);
    // Indexes 1 to most − 1 fill the table to MAX_VIEW_WINDOWS entries, so the extra view is
    // refused and the count stays at the limit.
    for (int i = 1; i < most; ++i) EXPECT_TRUE(doc.RegisterUpdateClient(true, 100, views[i].get())) << i;
    EXPECT_FALSE(doc.RegisterUpdateClient(true, 100, views[most].get()));
    EXPECT_EQ(doc.GetUpdateClientCount(), most);

    EXPECT_TRUE(doc.UnregisterUpdateClient(views[3].get()));
    EXPECT_EQ(doc.GetUpdateClientCount(), most - 1);
    // Removing entry 3 shifts the later entries down, so the last index now past the count reads
    // as nullptr.
    EXPECT_EQ(doc.GetUpdateClient(3)->pView, views[4].get()); // packed from the front
    EXPECT_EQ(doc.GetUpdateClient(most - 1), nullptr);

    const int hold = doc.GetHoldCount();
    // Unregistering a view that is not in the table fails and leaves the hold count unchanged.
    EXPECT_FALSE(doc.UnregisterUpdateClient(views[most].get()));
    EXPECT_EQ(doc.GetHoldCount(), hold);

    doc.camera = false;
    // Without a camera a registration is refused even though a slot was just freed.
    EXPECT_FALSE(doc.RegisterUpdateClient(true, 100, views[most].get()));
}

TEST(UpdateHold, CounterAndTimedHold) {
    vantrel::test::FakeClock clock(0);
    FakeTimers timers;
    TestDoc doc;
    doc.UnlockUpdates();
    EXPECT_EQ(doc.GetHoldCount(), 0); // never below 0

    // The second call at 300 ms restarts the timer. It is still held at 799 ms and released at 800
    // ms, so the release comes 500 ms after the latest call rather than after the first.
    doc.LockUpdatesFor(UPDATE_LOCK_HOLD_MS);
    clock.Advance(300);
    timers.FireDue(doc);
    doc.LockUpdatesFor(UPDATE_LOCK_HOLD_MS); // restarts the hold, takes no second count
    EXPECT_EQ(doc.GetHoldCount(), 1);
    clock.Advance(499);
    timers.FireDue(doc);
    EXPECT_EQ(doc.GetHoldCount(), 1); // 799 ms after the first call: still held
    clock.Advance(1);
    timers.FireDue(doc);
    EXPECT_EQ(doc.GetHoldCount(), 0);
    // The release also kills the hold timer, leaving no timer running.
    EXPECT_FALSE(doc.IsUpdateHoldTimerRunning());
    EXPECT_TRUE(timers.running.empty());

    doc.OnTimer(TIMER_BACKUP); // other timers do nothing
    EXPECT_EQ(doc.GetHoldCount(), 0);
}

TEST(Collection, SwitchNeedsCameraToTurnOn) {
    TestDoc doc;
    RecordingView view;
    doc.AddView(&view);
    doc.camera = false;
    // Switching collection on without a camera changes nothing and notifies no view.
    doc.SetGlobalDataCollection(true);
    EXPECT_FALSE(doc.GetGlobalDataCollection());
    EXPECT_TRUE(view.hints.empty());
    doc.camera = true;
    doc.SetGlobalDataCollection(true);
    EXPECT_TRUE(doc.GetGlobalDataCollection());
    doc.camera = false;
    doc.SetGlobalDataCollection(false);
    EXPECT_FALSE(doc.GetGlobalDataCollection());
    // Switching off goes through even without a camera. The two effective switches send one hint
    // each, on first and then off.
    EXPECT_EQ(view.hints, (std::vector<std::intptr_t>{0x10951, 0x951}));
    doc.RemoveView(&view);
}

TEST(FileNames, ReplaceExtension) {
    TestDoc doc;
    struct Case {
        const char* in;
        const char* ext;
        const char* out;
    };
    // Only a dot in the last path component counts as an extension, so "run.3" in the directory is
    // left alone. A trailing dot is reused, and "a.b.c" loses only ".c".
    for (const Case c : {Case{"/data/run.3/beam", "zvd", "/data/run.3/beam.zvd"},
                         {"/data/run.3/beam.zvc", "zvd", "/data/run.3/beam.zvd"},
                         {"beam", "bak", "beam.bak"},
                         {"beam.", "zvd", "beam.zvd"},
                         {"a.b.c", "txt", "a.b.txt"}}) {
        QString path = c.in;
        doc.ReplaceExtension(path, c.ext);
        EXPECT_EQ(path, c.out) << c.in;
    }
}

TEST(DateTime, FormatsAndNeverOverflows) {
    TestDoc doc;
    char date[11], time[9];
    doc.GetDateString(date, sizeof date);
    doc.GetTimeString(time, sizeof time);
    // The date comes out as ten characters with slashes at positions 2 and 5, and the time as
    // eight characters with colons at positions 2 and 5.
    EXPECT_EQ(std::strlen(date), 10u);
    EXPECT_EQ(date[2], '/');
    EXPECT_EQ(date[5], '/');
    EXPECT_EQ(std::strlen(time), 8u);
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');

    char small[6] = "xxxxx";
    char guard[4] = "zzz";
    // With a size of 4 the date is cut to three characters plus the terminator.
    doc.GetDateString(small, 4);
    EXPECT_EQ(std::strlen(small), 3u);
    EXPECT_STREQ(guard, "zzz");
    char untouched[4] = "abc";
    // A size of 0 writes nothing at all, not even a terminator.
    doc.GetTimeString(untouched, 0);
    EXPECT_STREQ(untouched, "abc");
}

namespace {
// The host stands in for the application: it hands out whichever document the test sets as
// current, and counts the open requests together with the visibility each one asked for.
class Host : public CZelkTemplateHost {
public:
    CZelkDoc* current = nullptr;
    int opens = 0;
    bool lastVisible = false;
    CZelkDoc* GetCurrentDocument() override { return current; }
    CZelkDoc* OpenDocumentWithTemplate(CZelkMultiDocTemplate&, const QString&, bool visible) override {
        ++opens;
        lastVisible = visible;
        return nullptr;
    }
};
} // namespace

TEST(Template, AutomationCreateGetsTheOpenDocument) {
    Host host;
    CZelkMultiDocTemplate::SetHost(&host);
    // The document string holds seven newline-separated fields. GetDocString(4) is the fifth,
    // ".zvd", and index 9 lies past the end and gives an empty string.
    CZelkMultiDocTemplate tmpl(
        16, "Vantrel\nVantrel\nVantrel Document\nVantrel Data File (*.zvd)\n.zvd\nVantrel.Document\nVantrel Data",
        nullptr, nullptr);
    TestDoc doc;
    host.current = &doc;
    // With a current document, an open with an empty path returns that document without asking the
    // host to open one. Without one the host is asked, and it is asked for a visible document even
    // though false was passed.
    EXPECT_EQ(tmpl.OpenDocumentFile({}, false), &doc);
    EXPECT_EQ(host.opens, 0);
    host.current = nullptr;
    tmpl.OpenDocumentFile({}, false);
    EXPECT_EQ(host.opens, 1);
    EXPECT_TRUE(host.lastVisible);
    EXPECT_EQ(tmpl.GetDocString(4), ".zvd");
    EXPECT_EQ(tmpl.GetDocString(9), "");
    CZelkMultiDocTemplate::SetHost(nullptr);
}
