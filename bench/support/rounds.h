// Comparisons in one run: every contender runs once per round, the order turned round by
// round, so that all of them meet the machine's load in the same moments; the verdict is the
// median over the rounds of each round's ratio, which a burst of load in one round cannot sway.
// Times are in the unit the benchmarks report, milliseconds throughout bench/.
//
// A contender is compared with the comparison's first contender (the baseline), time against
// time; or, when it reports a counter named "ratio" (e.g. its time against the line's time for
// the same bytes), with that. After the usual console table the reporter prints the medians,
// one tab-separated line per contender, which scripts/bench gathers into its table:
//   ratio<TAB>comparison<TAB>contender<TAB>median ratio<TAB>rounds<TAB>median ms<TAB>counters
// where counters are the medians of the contender's other counters, as name=value.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orlin::bench {

struct Contender {
  std::string name;
  std::function<void(benchmark::State&)> body;
};

namespace detail {
// Each comparison's contenders in their given order; the first is the baseline.
inline std::vector<std::pair<std::string, std::vector<std::string>>>& Comparisons() {
  static std::vector<std::pair<std::string, std::vector<std::string>>> comparisons;
  return comparisons;
}
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
}  // namespace detail

// Registers "comparison/contender/round:N" for every contender and round. configure is applied
// to each registration (unit, iterations, manual time, ...).
inline void RegisterComparison(
    const std::string& comparison, const std::vector<Contender>& contenders, int rounds,
    const std::function<void(benchmark::internal::Benchmark*)>& configure) {
  std::vector<std::string> names;
  for (const Contender& c : contenders) names.push_back(c.name);
  detail::Comparisons().emplace_back(comparison, names);
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < contenders.size(); ++k) {
      const size_t i = round % 2 == 0 ? k : contenders.size() - 1 - k;
      const std::string name =
          comparison + "/" + contenders[i].name + "/round:" + std::to_string(round);
      configure(benchmark::RegisterBenchmark(name.c_str(), contenders[i].body));
    }
  }
}

class RoundsReporter : public benchmark::ConsoleReporter {
 public:
  RoundsReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.function_name;
      const size_t round = name.rfind("/round:");
      const size_t slash = name.rfind('/', round - 1);
      if (round == std::string::npos || slash == std::string::npos) continue;
      Sample& s = samples_[name.substr(0, slash)][name.substr(slash + 1, round - slash - 1)]
                          [std::stoi(name.substr(round + 7))];
      s.ms = run.GetAdjustedRealTime();
      for (const auto& [counter, value] : run.counters) {
        if (counter == "ratio")
          s.ratio = value.value;
        else
          s.counters[counter] = value.value;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nratio\tcomparison\tcontender\tmedian ratio\trounds\tmedian ms\tmedian counters\n");
    for (const auto& [comparison, contenders] : detail::Comparisons()) {
      const auto& byContender = samples_[comparison];
      const auto baseline = byContender.find(contenders.front());
      for (const std::string& contender : contenders) {
        const auto found = byContender.find(contender);
        if (found == byContender.end()) continue;
        std::vector<double> ratios;
        std::vector<double> times;
        std::map<std::string, std::vector<double>> counters;
        for (const auto& [round, sample] : found->second) {
          times.push_back(sample.ms);
          for (const auto& [counter, value] : sample.counters) counters[counter].push_back(value);
          if (sample.ratio > 0) {
            ratios.push_back(sample.ratio);
          } else if (baseline != byContender.end() && contender != contenders.front()) {
            const auto base = baseline->second.find(round);
            if (base != baseline->second.end() && base->second.ms > 0)
              ratios.push_back(sample.ms / base->second.ms);
          }
        }
        const bool isBaseline = contender == contenders.front() && ratios.empty();
        const double median = isBaseline ? 1.0 : detail::Median(ratios);
        std::string others;
        for (const auto& [counter, values] : counters) {
          char text[64];
          std::snprintf(text, sizeof text, "%s%s=%.4g", others.empty() ? "" : " ", counter.c_str(),
                        detail::Median(values));
          others += text;
        }
        std::printf("ratio\t%s\t%s\t%.4f\t%zu\t%.3f\t%s\n", comparison.c_str(), contender.c_str(),
                    median, found->second.size(), detail::Median(times), others.c_str());
      }
    }
    std::fflush(stdout);
  }

 private:
  struct Sample {
    double ms = 0;
    double ratio = 0;
    std::map<std::string, double> counters;
  };
  std::map<std::string, std::map<std::string, std::map<int, Sample>>> samples_;
};

// Runs the registered benchmarks with the rounds reporter; for main().
inline int RunRounds(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RoundsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace orlin::bench
