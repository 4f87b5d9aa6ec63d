#include "image/parallel/speculative_run.h"

namespace image::parallel {

namespace {

bool take(Run& r) {
    int status = Run::ACTIVE;
    return r.status.compare_exchange_strong(status, Run::TAKEN) || status == Run::TAKEN;
}

// A comparison that gets no memory counts as a difference: this run
// has published symbols and must go on.
bool same_state(const Compressor& c, const SearchState& s) {
    try {
        return same_search_state(c, s);
    } catch (...) {
        return false;
    }
}

// The probe of a run at its slide number `slide`, or null when it never
// got there: then `in_state` is its taker if it handed over at `at` or
// before, else it is left as it is (the input ended, it had no memory
// or it was stopped).
const Probe* wait_for_probe(Run& r, unsigned slide, Run*& in_state, size_t at) {
    std::unique_lock lock(r.probe_mutex);
    r.probe_changed.wait(lock, [&] { return r.probes.size() >= slide || r.probing_over; });
    if (r.probes.size() >= slide) return &r.probes[slide - 1];
    if (r.taker != nullptr && r.handed_over_at <= at) in_state = r.taker;
    else in_state = nullptr;
    return nullptr;
}

}  // namespace

bool stop(Run& r) {
    int status = Run::ACTIVE;
    return r.status.compare_exchange_strong(status, Run::STOPPED);
}

// A probe that cannot be stored ends the probing; the run goes on.
void publish(Run& r, const Compressor& c, bool with_tables) {
    try {
        Probe p{save_search_state(c, with_tables), r.log.size()};
        {
            std::lock_guard lock(r.probe_mutex);
            if (!r.probing_over) r.probes.push_back(std::move(p));
        }
        r.probe_changed.notify_all();
    } catch (...) {
        end_probing(r);
    }
}

void end_probing(Run& r) {
    {
        std::lock_guard lock(r.probe_mutex);
        r.probing_over = true;
    }
    r.probe_changed.notify_all();
}

void finish_run(Run& r) {
    end_probing(r);
    r.done.store(true, std::memory_order_release);
    r.ready.fetch_add(1, std::memory_order_release);  // wakes the coder
    r.ready.notify_all();
}

bool hand_over(Run& r, const Compressor& c, size_t at, Target& target, const Meeting& m) {
    for (;;) {
        Run* later = target.in_state;
        if (later == nullptr) {
            std::lock_guard lock(m.list_mutex);
            later = target.after->next;
        }
        if (later == nullptr || at <= later->start) return false;
        unsigned their_slide = static_cast<unsigned>((at - later->start) / m.dict_size);
        if (their_slide > m.probe_windows) {
            later->stop_asked.store(true, std::memory_order_relaxed);
            target = {later, nullptr};
            continue;
        }
        const Probe* probe = wait_for_probe(*later, their_slide, target.in_state, at);
        if (probe == nullptr) {
            if (target.in_state == nullptr) return false;
            continue;
        }
        if (!same_state(c, probe->state) || !take(*later)) return false;
        std::lock_guard lock(r.probe_mutex);
        r.taker = later;
        r.taker_slide = their_slide;
        r.handed_over_at = at;
        return true;
    }
}

}  // namespace image::parallel
