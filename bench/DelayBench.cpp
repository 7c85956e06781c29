// Measures how late the engine's waits end: a bare waitable-timer wait, PreciseDelay, and the
// waits of a 10-step combo played through RunCombo with boxes filled here and a sender that
// only takes the time of each event. Prints median and maximum overshoot per wait.
#include "macro/KeyPress.h"
#include "macro/MacroBoxes.h"
#include "macro/PreciseDelay.h"
#include "macro/Runners.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Covers SDK headers that lack the flag. The running system may still refuse it, and CreateTimer
// then falls back.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

// The first limit applies to a difference of medians, the second to the single worst overshoot.
constexpr double kTargetAddedMs = 0.2;
constexpr double kTargetMaxMs = 3.0;

double NowMs() {
    // The counter's frequency is fixed while the system runs, so it is asked for once.
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // The count becomes a double before it is multiplied, so the product cannot overflow 64 bits.
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

struct Stats {
    double median = 0;
    double max = 0;
};

// Takes its own copy because it sorts. An even count averages the middle pair: 1, 2, 4, 9 gives a
// median of 3. No samples give zeros.
Stats Summarize(std::vector<double> samples) {
    Stats s;
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    s.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    s.max = samples.back();
    return s;
}

// The same kind of timer PreciseDelay asks for first.
HANDLE CreateTimer(bool* highResolution) {
    HANDLE h = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                      TIMER_ALL_ACCESS);
    *highResolution = h != nullptr;
    // Both calls make an auto-reset timer, so a finished wait clears it and BareWaits can arm the
    // same one again.
    return h ? h : CreateWaitableTimerA(nullptr, FALSE, nullptr);
}

std::vector<double> BareWaits(int ms, int samples) {
    bool hr;
    HANDLE timer = CreateTimer(&hr);
    std::vector<double> overshoot;
    for (int i = 0; i < samples; ++i) {
        LARGE_INTEGER due;
        // A negative due time is relative, in units of 100 ns: 50 ms becomes -500000.
        due.QuadPart = -10000LL * ms;
        // The clock starts before the timer is armed, so the cost of arming counts here just as
        // PreciseDelay's own setup counts in EngineWaits. Creating the timer stays outside the
        // measured span.
        const double start = NowMs();
        SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
        WaitForSingleObject(timer, INFINITE);
        overshoot.push_back(NowMs() - start - ms);
    }
    CloseHandle(timer);
    return overshoot;
}

std::vector<double> EngineWaits(int ms, int samples) {
    std::vector<double> overshoot;
    for (int i = 0; i < samples; ++i) {
        const double start = NowMs();
        PreciseDelay(ms);
        overshoot.push_back(NowMs() - start - ms);
    }
    return overshoot;
}

// The watcher's 10 ms tick, so the engine's waits wake and dispatch as they do in the program.
void CALLBACK IdleTick(HWND, UINT, UINT_PTR, DWORD) {}

class BenchBoxes : public MacroBoxes {
  public:
    // Boxes are numbered from 1, so index 0 is filler in both arrays. ComboWaits computes its
    // schedule from these same delays, so they can be changed in one place.
    VirtualKeyCode keys[11] = {0, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};
    int delays[11] = {0, 10, 1, 5, 10, 20, 50, 0, 3, 15, 30};
    bool Exists() const override { return true; }
    VirtualKeyCode HotkeyBox(int n) const override { return n >= 1 && n <= 10 ? keys[n] : 0; }
    VirtualKeyCode TriggerBox(int) const override { return 0; }
    std::wstring EditText(int n) const override {
        return n >= 1 && n <= 10 ? std::to_wstring(delays[n]) : std::wstring();
    }
};

std::vector<double> eventTimes;
// Has the signature of keybd_event so that it can stand in SendKeyEvent; no key reaches the system
// during the benchmark.
void WINAPI StampEvent(BYTE, BYTE, DWORD, ULONG_PTR) {
    eventTimes.push_back(NowMs());
}

// Gap i runs from point i to point i+1 of: start, D1, U1, D2, U2, ... D10, U10, return.
std::vector<double> ComboWaits(int runs) {
    const BenchBoxes boxes;
    // RunCombo reads the boxes through this pointer, so it is set back to nullptr below before the
    // local object goes away.
    SetMacroBoxes(&boxes);
    SendKeyEvent = StampEvent;
    std::vector<double> perWait;
    for (int r = 0; r < runs; ++r) {
        eventTimes.clear();
        const double start = NowMs();
        RunCombo(1);
        const double end = NowMs();
        std::vector<double> points{start};
        points.insert(points.end(), eventTimes.begin(), eventTimes.end());
        points.push_back(end);
        // Start, 20 events and return make 22 points. With any other count the gaps cannot be
        // matched to their scheduled waits, so the run is dropped.
        if (points.size() != 22) {
            std::printf("combo sent %zu events, expected 20\n", eventTimes.size());
            continue;
        }
        // Of the 21 gaps, gap 0 is step 1's delay of 10 ms, gap 1 is the first hold of 50 ms, and
        // gap 2 runs from U1 to D2: 50 ms plus step 2's delay of 1 ms. Gap 20 is even but has no
        // next step, so it is tested for before the last branch.
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            double scheduled;
            int waits;
            if (i == 0) {
                scheduled = std::max(boxes.delays[1], 0);
                waits = 1;
            } else if (i % 2 == 1 || i == points.size() - 2) {
                scheduled = 50; // a hold, or the gap after the last step
                waits = 1;
            } else {
                const int nextStep = static_cast<int>(i / 2) + 1;
                scheduled = 50 + std::max(boxes.delays[nextStep], 0);
                waits = 2;
            }
            // A gap made of two waits shares its lateness between them: 51.6 ms measured against
            // 51 scheduled counts as 0.3 ms per wait.
            perWait.push_back((points[i + 1] - points[i] - scheduled) / waits);
        }
    }
    SendKeyEvent = keybd_event;
    SetMacroBoxes(nullptr);
    return perWait;
}

const char* Verdict(bool ok) {
    return ok ? "ok" : "MISSED";
}

} // namespace

int main() {
    bool highResolution;
    // This timer is made only to learn which kind the system grants, and is closed at once.
    CloseHandle(CreateTimer(&highResolution));
    // The program's window has loaded the display driver long before a combo runs; here the
    // first key-code lookup would do it and count as a 40 ms wait.
    MapVirtualKeyA('A', MAPVK_VK_TO_VSC);
    std::printf("timer: %s waitable timer\n", highResolution ? "high-resolution" : "classic");
    std::printf("engine: PreciseDelay with the 10 ms poll tick running, as in the program;\n"
                "        quiet: PreciseDelay with no messages arriving\n\n");
    std::printf("overshoot in ms   bare median    max   engine median    max   added   "
                "quiet median    max\n");

    // The two arrays are paired by index; longer waits get fewer samples, which keeps the run
    // short.
    const int durations[] = {1, 10, 50, 100};
    const int samples[] = {100, 50, 30, 20};
    double bare50 = 0;
    bool allAddedOk = true, allMaxOk = true;
    double bareMax = 0;
    for (int i = 0; i < 4; ++i) {
        // Must come before SetTimer, since the quiet figures are meant to have no ticks arriving.
        const Stats quiet = Summarize(EngineWaits(durations[i], samples[i]));
        // Without a window the system chooses the timer's id, so the returned value is what
        // KillTimer needs.
        const UINT_PTR tick = SetTimer(nullptr, 0, 10, IdleTick);
        // Interleaved, so both see the same load on a shared machine.
        std::vector<double> bareSamples, engineSamples;
        for (int n = 0; n < samples[i]; ++n) {
            const std::vector<double> b = BareWaits(durations[i], 1);
            const std::vector<double> e = EngineWaits(durations[i], 1);
            bareSamples.push_back(b[0]);
            engineSamples.push_back(e[0]);
        }
        KillTimer(nullptr, tick);
        const Stats bare = Summarize(bareSamples);
        const Stats engine = Summarize(engineSamples);
        const double added = engine.median - bare.median;
        // The combo has no bare run of its own, so the 50 ms median is kept as its baseline.
        if (durations[i] == 50)
            bare50 = bare.median;
        // The result accumulates over the four durations, so one miss keeps it false.
        allAddedOk = allAddedOk && added <= kTargetAddedMs;
        allMaxOk = allMaxOk && engine.max <= kTargetMaxMs;
        bareMax = std::max(bareMax, bare.max);
        std::printf("wait %3d ms       %11.3f %6.3f   %13.3f %6.3f  %+6.3f   %12.3f %6.3f\n",
                    durations[i], bare.median, bare.max, engine.median, engine.max, added,
                    quiet.median, quiet.max);
    }

    const UINT_PTR tick = SetTimer(nullptr, 0, 10, IdleTick);
    // Five complete runs give 105 gaps. The tick is started again around them so that the combo is
    // measured under the same messages as the engine waits.
    const std::vector<double> combo = ComboWaits(5);
    KillTimer(nullptr, tick);
    const Stats c = Summarize(combo);
    std::printf("10-step combo, per wait (%zu gaps)  %13.3f %6.3f  %+6.3f (vs bare 50 ms)\n",
                combo.size(), c.median, c.max, c.median - bare50);

    std::printf("\ntargets: engine adds <= %.1f ms per wait to the bare median: %s (waits), %s "
                "(combo)\n",
                kTargetAddedMs, Verdict(allAddedOk), Verdict(c.median - bare50 <= kTargetAddedMs));
    std::printf("         no wait overshoots by more than %.1f ms: %s (waits), %s (combo)\n",
                kTargetMaxMs, Verdict(allMaxOk), Verdict(c.max <= kTargetMaxMs));
    // A bare timer that breaks the limit by itself shows that a missed maximum may come from the
    // machine's load and not from PreciseDelay.
    if (bareMax > kTargetMaxMs)
        std::printf(
            "         (the bare timer itself overshot by %.3f ms: the machine is not idle)\n",
            bareMax);
    // The verdicts are only printed; a missed target does not change the exit code.
    return 0;
}
