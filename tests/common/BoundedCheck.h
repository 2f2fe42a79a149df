#pragma once
// A RapidCheck property run a fixed number of times, so that the suite stays
// bounded whatever RC_PARAMS says; TAV_LONG_CHECKS=<cases> runs it longer by
// hand, and TAV_CHECK_SEED=<seed> repeats a run (its seed is printed).
#include <rapidcheck.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

namespace tav::test {

// The number of cases: ciCases, or TAV_LONG_CHECKS when it is set to a number.
inline int GeneratedCases(int ciCases) {
    if (const char* env = std::getenv("TAV_LONG_CHECKS")) {
        const int n = std::atoi(env);
        if (n > 0)
            return n;
    }
    return ciCases;
}

// Checks property over GeneratedCases(ciCases) cases; true when every case held.
// The count, seed and time are printed for the closing figures; a failure prints
// its shortest case. maxSize bounds the generated sizes (0: RapidCheck's own).
template <class Property>
bool BoundedCheck(const std::string& name, int ciCases, Property&& property, int maxSize = 0) {
    rc::detail::TestParams params = rc::detail::configuration().testParams;
    params.maxSuccess = GeneratedCases(ciCases);
    if (maxSize > 0)
        params.maxSize = maxSize;
    if (const char* seed = std::getenv("TAV_CHECK_SEED"); seed && *seed)
        params.seed = std::strtoull(seed, nullptr, 10);
    rc::detail::TestMetadata meta;
    meta.id = name;
    meta.description = name;
    const auto start = std::chrono::steady_clock::now();
    const rc::detail::TestResult result =
        rc::detail::checkTestable(std::forward<Property>(property), meta, params);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cerr << "[generated] " << name << ": " << params.maxSuccess << " cases asked, seed " << params.seed
              << ", " << secs << " s" << std::endl;
    const bool ok = result.template is<rc::detail::SuccessResult>();
    rc::detail::printResultMessage(result, std::cerr);
    std::cerr << std::endl;
    if (!ok)
        std::cerr << "TAV_CHECK_SEED=" << params.seed << " repeats this run" << std::endl;
    return ok;
}

// As BoundedCheck for a property of no arguments, sized by time: a bounded run starts
// no new case once budgetSecs have passed (the cases left pass untried) and stops at
// ciCases at most, so a slower build or a loaded machine runs fewer cases in about
// the same time. A failure, once found, is shrunk in full. TAV_LONG_CHECKS lifts the
// budget and sets the count.
template <class Property>
bool TimedCheck(const std::string& name, int ciCases, double budgetSecs, Property&& property, int maxSize = 0) {
    const bool bounded = GeneratedCases(0) == 0;
    const auto start = std::chrono::steady_clock::now();
    bool failing = false;
    int tried = 0;
    const bool ok = BoundedCheck(
        name, ciCases,
        [&] {
            const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (bounded && !failing && spent > budgetSecs)
                return;
            ++tried;
            try {
                property();
            } catch (...) {
                failing = true;
                throw;
            }
        },
        maxSize);
    std::cerr << "[generated] " << name << ": " << tried << " cases tried"
              << (bounded ? " within a budget of " + std::to_string(int(budgetSecs)) + " s" : std::string())
              << std::endl;
    return ok;
}

} // namespace tav::test
