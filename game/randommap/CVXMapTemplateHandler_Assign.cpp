/*
 * The search in AssignStrongholds holds one layout, a site index for each team slot with -1 for
 * unused slots, and replaces it only when a candidate scores strictly lower. RandomAssignment
 * supplies the first layout and the fresh ones, while EvaluateDanger scores a layout and names the
 * slot to change next. All three read the team list and the player stronghold sites, and scoring
 * also needs the map extent, so these must be set beforehand. The count and order of draws from
 * the shared generator shape the result, so changing either shifts every later draw.
 */
#include <algorithm>
#include <cmath>

#include "engine/core/ISqrt.h"
#include "game/randommap/CVXMapTemplateHandler.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

// Finds the stronghold sites of the players so that the worst placed player
// is as well off as can be: each player's danger grows with the closeness of
// the nearest enemy, of the nearest ally and of the closest pair, and with the
// ratio of ally to enemy distances; a local search swaps the worst placed
// player with enemies, moves it to free sites and tries fresh assignments.

namespace {

// Marks a layout that breaks a rule, and also serves as the starting value of the minimum
// searches, so a lone player's closest pair stays at this value and passes the spacing test.
constexpr float kInvalidDanger = 1e12f;

}  // namespace

// Draws again until the site differs from those of the earlier slots, so it ends only if there are
// at least as many sites as used slots.
void CVXMapTemplateHandler::RandomAssignment(std::vector<i32>& candidate) {
  const i32 s = static_cast<i32>(sites[MEANING_PLAYER_STRONGHOLD].size());
  candidate.assign(teamList.size(), -1);
  for (size_t i = 0; i < teamList.size(); ++i) {
    if (teamList[i] == -1) continue;
    for (;;) {
      const i32 r = random.Range(0, s - 1);
      if (std::find(candidate.begin(), candidate.begin() + static_cast<std::ptrdiff_t>(i), r) ==
          candidate.begin() + static_cast<std::ptrdiff_t>(i)) {
        candidate[i] = r;
        break;
      }
    }
  }
}

// Returns the highest danger and the slot that has it. An invalid layout returns the slot at
// fault, or -1 when no single slot can be blamed, as when two sites are too close.
std::pair<float, i32> CVXMapTemplateHandler::EvaluateDanger(const std::vector<i32>& a) const {
  const size_t n = a.size();
  if (mapExtent <= 0 || n != teamList.size()) return {kInvalidDanger, -1};
  // Both limits shrink as the map grows, since the template keeps its 512 pixels: an extent of
  // 65536 gives a margin of 8, so coordinates 8 to 503 pass, and a minimum spacing of 27.
  const i32 margin = 524288 / mapExtent;
  const float d = static_cast<float>(1792000 / mapExtent);
  const std::vector<TTemplatePoint>& places = sites[MEANING_PLAYER_STRONGHOLD];
  for (size_t i = 0; i < n; ++i) {
    if (teamList[i] == -1) continue;
    if (a[i] < 0 || static_cast<size_t>(a[i]) >= places.size()) return {kInvalidDanger, static_cast<i32>(i)};
    const TTemplatePoint& p = places[static_cast<size_t>(a[i])];
    if (p.x < margin || p.y < margin || p.x > SIDE - 1 - margin || p.y > SIDE - 1 - margin) {
      return {kInvalidDanger, static_cast<i32>(i)};
    }
  }
  std::vector<float> dist(n * n, -1.0f);
  float g = kInvalidDanger;
  for (size_t i = 0; i < n; ++i) {
    if (teamList[i] == -1) continue;
    for (size_t j = 0; j < n; ++j) {
      if (j == i || teamList[j] == -1) continue;
      // A negative entry means not yet measured; filling both directions measures each pair once.
      if (dist[i * n + j] < 0.0f) {
        const float v = static_cast<float>(SiteDistance(a[i], a[j]));
        dist[i * n + j] = v;
        dist[j * n + i] = v;
      }
      g = std::min(g, dist[i * n + j]);
    }
  }
  if (d >= g) return {kInvalidDanger, -1};
  float worst = 0.0f;
  i32 worstIndex = 0;
  bool first = true;
  for (size_t i = 0; i < n; ++i) {
    if (teamList[i] == -1) continue;
    u32 nA = 0, nE = 0;
    float sA = 0.0f, sE = 0.0f, mA = kInvalidDanger, mE = kInvalidDanger;
    for (size_t j = 0; j < n; ++j) {
      if (j == i || teamList[j] == -1) continue;
      const float v = dist[i * n + j];
      if (teamList[j] == teamList[i]) {
        ++nA;
        sA += v;
        mA = std::min(mA, v);
      } else {
        ++nE;
        sE += v;
        mE = std::min(mE, v);
      }
    }
    float danger = 0.0f;
    if (nA == 0 && nE == 0) return {0.0f, 0};
    if (nA == 0) {
      danger = 64.0f / mE;
    } else if (nE != 0) {
      // The root compares the mean ally distance with the mean enemy distance. One ally at 128,
      // one enemy at 256 and a closest pair of 128 give sqrt(0.5) * 2 * 4 * 4, about 22.6.
      danger = std::sqrt((static_cast<float>(nE) * sA) / (static_cast<float>(nA) * sE)) * (512.0f / mE) *
               (512.0f / mA) * (512.0f / g);
      if (mA <= d) danger *= d / mA;
      if (mA <= 2.0f * d) danger *= 2.0f;
    }
    // The flag makes the first used slot count even at danger 0, as when all players are allied;
    // otherwise index 0 could be returned for an unused slot. Ties keep the earlier slot.
    if (first || danger > worst) {
      worst = danger;
      worstIndex = static_cast<i32>(i);
      first = false;
    }
  }
  return {worst, worstIndex};
}

TErrorId CVXMapTemplateHandler::AssignStrongholds() {
  const i32 n = static_cast<i32>(teamList.size());
  const i32 s = static_cast<i32>(sites[MEANING_PLAYER_STRONGHOLD].size());
  i32 players = 0;
  for (i32 team : teamList) players += team != -1 ? 1 : 0;
  // Without a site for every player the draws of a fresh assignment would
  // never end.
  if (mapExtent <= 0 || players == 0 || s < players) return ERR_WHATAMESS;
  // Grows with the slots, unused ones in between included: 12 rounds for two slots, 192 for eight.
  const i32 rounds = 3 * n * n;
  i32 fresh = 128;
  i32 budget = 500;
  i32 idle = 0;
  i32 t = 0;
  std::vector<i32> current;
  RandomAssignment(current);
  std::vector<std::vector<i32>> candidates;
  while (t < rounds) {
    const auto [v, w] = EvaluateDanger(current);
    candidates.clear();
    if (w != -1) {
      for (i32 i = 0; i < n; ++i) {
        // Swapping two team mates would leave each team on the same sites and so the same danger.
        if (teamList[static_cast<size_t>(i)] == -1 || teamList[static_cast<size_t>(i)] == teamList[static_cast<size_t>(w)]) {
          continue;
        }
        std::vector<i32> swapped = current;
        std::swap(swapped[static_cast<size_t>(i)], swapped[static_cast<size_t>(w)]);
        candidates.push_back(std::move(swapped));
      }
      for (i32 m = 0; m < 24; ++m) {
        i32 site = -1;
        for (i32 draw = 0; draw < 100; ++draw) {
          const i32 r = random.Range(0, s - 1);
          if (std::find(current.begin(), current.end(), r) == current.end()) {
            site = r;
            break;
          }
        }
        // When 100 draws hit only occupied sites, as they must if every site is taken, further
        // moves are not tried.
        if (site < 0) break;
        std::vector<i32> moved = current;
        moved[static_cast<size_t>(w)] = site;
        candidates.push_back(std::move(moved));
      }
    }
    for (i32 k = 0; k < fresh; ++k) {
      candidates.emplace_back();
      RandomAssignment(candidates.back());
    }
    size_t best = 0;
    float bestDanger = 0.0f;
    for (size_t c = 0; c < candidates.size(); ++c) {
      const float danger = EvaluateDanger(candidates[c]).first;
      // Of equal candidates the first wins, so swaps go before moves and moves before fresh
      // layouts.
      if (c == 0 || danger < bestDanger) {
        best = c;
        bestDanger = danger;
      }
    }
    // No candidate is valid. Such a round does not advance t, so the budget is what bounds these
    // retries, and each one adds two fresh layouts to the next round.
    if (bestDanger >= kInvalidDanger) {
      DebugTrace("PLUSINF Maxdanger, attempt %d\n", budget);
      if (budget == 0) return ERR_WHATAMESS;
      --budget;
      fresh += 2;
      continue;
    }
    if (bestDanger >= v) {
      DebugTrace("NO IMPROVEMENT = Min of MaxDangers is %f\n", static_cast<double>(bestDanger));
      // Only consecutive rounds without gain count, because an improvement resets the counter.
      if (++idle >= 25) break;
    } else {
      DebugTrace("Improvement = Min of MaxDangers is %f\n", static_cast<double>(bestDanger));
      current = candidates[best];
      idle = 0;
    }
    ++t;
  }
  if (budget == 0) return ERR_WHATAMESS;
  const i32 d = 1792000 / mapExtent;
  const std::vector<TTemplatePoint>& places = sites[MEANING_PLAYER_STRONGHOLD];
  for (i32 i = 0; i < n; ++i) {
    if (teamList[static_cast<size_t>(i)] == -1) continue;
    const TTemplatePoint& p = places[static_cast<size_t>(current[static_cast<size_t>(i)])];
    DebugTrace("Stronghold at %d, %d\n", p.x, p.y);
    for (i32 j = 0; j < n; ++j) {
      if (j == i || teamList[static_cast<size_t>(j)] == -1) continue;
      const TTemplatePoint& q = places[static_cast<size_t>(current[static_cast<size_t>(j)])];
      const i32 dx = p.x - q.x;
      const i32 dy = p.y - q.y;
      const i32 dd = static_cast<i32>(ISqrt(static_cast<u32>(dx * dx + dy * dy)));
      DebugTrace("-- Stronghold at %d, %d, distance = %d\n", q.x, q.y, dd);
      if (dd < d) return ERR_WHATAMESS;
    }
  }
  // Stored only after every pair has passed the spacing check in whole numbers, so a failed search
  // leaves the previous assignment as it was.
  assignment = current;
  return nullptr;
}
