// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which pairs a read takes: every pair, only the snapshots read without a
// pair, or one pair. Built only by name, so no call passes a bare number
// whose meaning depends on where it goes.
#include <cstdint>
#include <optional>

namespace pelmora {

class PairFilter {
public:
    // Every pair, as all(): what a read takes unless told.
    constexpr PairFilter() = default;
    static constexpr PairFilter all() { return PairFilter(std::nullopt); }
    // The snapshots read without a pair (stored with pair kind 0).
    static constexpr PairFilter none() { return PairFilter(std::int16_t{0}); }
    // The snapshots of one pair; 0 is none().
    static constexpr PairFilter only(std::int16_t kind) { return PairFilter(kind); }

    constexpr bool isAll() const { return !kind_; }
    constexpr bool isNone() const { return kind_ && *kind_ == 0; }
    // The stored pair kind every snapshot taken has (0: none); empty for all().
    constexpr std::optional<std::int16_t> storedKind() const { return kind_; }
    // Whether a snapshot stored with this pair kind passes.
    constexpr bool takes(std::int16_t kind) const { return !kind_ || *kind_ == kind; }

    constexpr bool operator==(const PairFilter&) const = default;

private:
    constexpr explicit PairFilter(std::optional<std::int16_t> kind) : kind_(kind) {}
    std::optional<std::int16_t> kind_;
};

} // namespace pelmora
