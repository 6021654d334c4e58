// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The words that name the Timeline's periods on the command line
// (pelmora --period) and to TForm1::ShowTimeline.
#include <QString>

#include <array>
#include <cstddef>
#include <optional>

namespace pelmora {

// In the order of the Timeline's period choice.
inline constexpr std::array<const char*, 4> kPeriodWords{"24h", "7d", "30d", "all"};
inline constexpr const char* kPeriodWordsText = "24h, 7d, 30d or all";

// The place of the word, in any case, in kPeriodWords; empty for another word.
inline std::optional<int> periodWordIndex(const QString& word)
{
    for (std::size_t k = 0; k < kPeriodWords.size(); ++k)
        if (word.compare(QLatin1String(kPeriodWords[k]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(k);
    return std::nullopt;
}

} // namespace pelmora
