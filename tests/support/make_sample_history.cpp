// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a demo history into a new file, for trying the History and Timeline
// windows and `pelmora-history grid` without a week of recording:
//   pelmora-sample-history [--pair PAIR] [--days N] [--end ISO] NEW.sqlite
// or a history of planned figures, one snapshot a row of a CSV
// (takenAt,pair,price,longShare,buyOrderShare):
//   pelmora-sample-history --plan PLAN.csv NEW.sqlite
#include "cli/grid_output.h"
#include "base/pairs.h"
#include "planned_history.h"
#include "sample_history.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    using namespace pelmora;
    const char* usage = "usage: pelmora-sample-history [--pair PAIR] [--days N] [--end ISO] NEW.sqlite\n"
                        "       pelmora-sample-history --plan PLAN.csv NEW.sqlite\n";
    test::SampleHistoryPlan plan;
    plan.end = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                   .count();
    std::string db;
    std::string planFile;
    bool shaped = false;  // --pair, --days or --end: the demo history
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--pair" && hasValue) {
            const PairInfo* pair = findPairByName(argv[++i]);
            if (!pair) {
                std::cerr << "unknown pair '" << argv[i] << "'\n" << usage;
                return 2;
            }
            plan.pairKind = pair->kind;
            shaped = true;
        } else if (arg == "--plan" && hasValue) {
            planFile = argv[++i];
        } else if (arg == "--days" && hasValue) {
            plan.days = std::atoi(argv[++i]);
            if (plan.days < 1 || plan.days > 3650) {
                std::cerr << "--days needs 1 to 3650\n" << usage;
                return 2;
            }
            shaped = true;
        } else if (arg == "--end" && hasValue) {
            const auto end = parseIsoUtc(argv[++i]);
            if (!end) {
                std::cerr << "--end needs a time as 2009-12-14T10:05:33Z\n" << usage;
                return 2;
            }
            plan.end = *end;
            shaped = true;
        } else if (!arg.starts_with("-") && db.empty()) {
            db = arg;
        } else {
            std::cerr << usage;
            return 2;
        }
    }
    if (db.empty() || (shaped && !planFile.empty())) {
        std::cerr << usage;
        return 2;
    }
    // Never mixed into a history that holds real snapshots.
    if (std::filesystem::exists(db)) {
        std::cerr << "\"" << db << "\" exists already: the sample goes into a new file.\n";
        return 1;
    }
    // A few hundred picture pairs, taken again over a long history.
    plan.distinctPictures = 300;
    try {
        if (!planFile.empty()) {
            std::ifstream in(planFile, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            if (!in) {
                std::cerr << "Cannot read the plan \"" << planFile << "\".\n";
                return 1;
            }
            // Read whole before the history is made: a wrong plan leaves no file.
            const std::vector<test::PlanRow> rows = test::parsePlan(text.str());
            HistoryStore store(db, HistoryStore::Access::Write);
            std::cout << test::writePlannedHistory(store, rows) << " planned snapshots in " << db << "\n";
            return 0;
        }
        HistoryStore store(db, HistoryStore::Access::Write);
        std::cout << test::writeSampleHistory(store, plan) << " snapshots of " << findPair(plan.pairKind)->text
                  << " in " << db << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
