/*
 * Picks the background sound that fits what the player sees and plays it in two layers, a loop and
 * a sound on top of it. A view move reaches OnViewMoved, which has Classify sample the map under
 * the view, then restarts the layers whose class or object name changed through g_AmbientOutput.
 * The dirty flag lets the play methods call Classify again at no cost until the next move. Nothing
 * is played until Activate has set active.
 */
#include "game/sound/CVXAmbientSound.h"

#include <algorithm>
#include <cstring>

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/LocalPlayer.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/TerrainGrids.h"
#include "game/sound/CVXSoundManager.h"
#include "zovm/base/Random.h"

TService<IVXAmbientOutput> g_AmbientOutput;
TService<IVXAmbientLinks> g_AmbientLinks;
CVXAmbientSound* g_AmbientSound = nullptr;

namespace {

// The channel table entries the controller looks at.
constexpr u32 AMBIENT_CHANNEL_SCAN = 101;
// How far the sampled rectangle lies inside the view on every side.
constexpr i32 AMBIENT_VIEW_MARGIN = 192;
// The distance between two sample points, in map units.
constexpr i32 AMBIENT_LATTICE = 64;

constexpr const char* AMBIENT_LOOP_NAMES[3] = {"AmbientForest", "AmbientPlains", "AmbientSea"};
constexpr const char* AMBIENT_SOUND_NAMES[3] = {"SoundForest", "SoundPlains", "SoundSea"};

bool StartsWithStar(const char* name) { return name && name[0] == '*'; }

bool SameName(const char* a, const char* b) {
  // Compares the text, since two classes may hold equal names at different addresses; null equals
  // only null.
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// The nearest object in the rectangle that gives an ambient sound and that
// the player sees, with the names its class (or the linked one's) gives.
struct TAmbientCandidate {
  // Both names point into the script class's own strings, so they hold only while that class lives
  // and its names stay unchanged.
  const char* ambientName = nullptr;
  const char* soundName = nullptr;
  i64 distance2 = 0;
  bool found = false;
};

TAmbientCandidate FindAmbientObject(CVXMap& map, const TRect& rect, i32 player) {
  TAmbientCandidate best;
  const TPoint centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  map.VisitObjectsInArea(TRectArea(rect), AMBIENT_OBJECT_FLAG, [&](CVXMapObj* object) {
    // Each skip returns true as well, so that one unsuitable object does not end the search for
    // the nearest.
    if (!(object->dwFlags & AMBIENT_OBJECT_FLAG) || !object->IsVisibleToPlayer(player)) return true;
    const CVXScriptClass* names = object->GetScriptClass();
    if (!names) return true;
    // A leading star sends the question on: two links are followed and the class of the second
    // object gives the names. A missing link or another star there means no sound.
    if (StartsWithStar(names->ambientSound1.c_str())) {
      CVXMapObj* first = g_AmbientLinks->Link(*object);
      CVXMapObj* second = first ? g_AmbientLinks->Link(*first) : nullptr;
      names = second ? second->GetScriptClass() : nullptr;
      if (!names || StartsWithStar(names->ambientSound1.c_str())) return true;
    }
    // A class that names no sound gives none.
    if (names->ambientSound1.empty()) return true;
    const TPoint pos = object->GetPos();
    const i64 dx = pos.x - centre.x, dy = pos.y - centre.y;
    // Squares are enough to compare: offsets of 3 and 4 give 25. The i64 products keep large
    // offsets from overflowing.
    const i64 d2 = dx * dx + dy * dy;
    // At equal distance the object visited first stays.
    if (!best.found || d2 < best.distance2) {
      best.found = true;
      best.distance2 = d2;
      best.ambientName = names->ambientSound1.c_str();
      best.soundName = names->ambientSound2.c_str();
    }
    return true;
  });
  return best;
}

}  // namespace

// The defaults: the game's sound manager, nothing without one. Its channel
// table is written only while it starts.
u32 IVXAmbientOutput::ChannelSlots() { return g_SoundManager ? CAudio::CHANNEL_SLOTS : 0; }

i32 IVXAmbientOutput::ChannelKind(u32 index) {
  const CAudioChannel* channel = g_SoundManager ? g_SoundManager->GetChannel(index) : nullptr;
  return channel ? channel->GetKey() : 0;
}

void IVXAmbientOutput::Play(const char* name, u16 priority, u16 kind) {
  // A refusal is the manager's to log; the layer stays silent until its class changes.
  if (g_SoundManager) (void)g_SoundManager->PlaySoundFile(name, priority, kind, -1, -1, 0, 100);
}

void IVXAmbientOutput::StopChannel(u32 index) {
  if (g_SoundManager) g_SoundManager->StopChannel(index);
}

CVXAmbientSound::CVXAmbientSound(CRandom* localRandom)
    : random(localRandom),
      viewMoved(g_ViewMoved, ViewMovedOrder::SOUND + 1, [this](const TRect& view, const TRect&) { OnView(view); }),
      ends(*this),
      endsRegistration(g_AmbientSoundEnds, ends) {
  IVXAmbientOutput& output = *g_AmbientOutput;
  const u32 slots = std::min(output.ChannelSlots(), AMBIENT_CHANNEL_SCAN);
  for (u32 i = 0; i < slots; ++i) {
    const i32 kind = output.ChannelKind(i);
    // Of several channels with the same kind the last one counts.
    if (kind == AMBIENT_LOOP_KIND) ambientChannel = static_cast<u16>(i);
    if (kind == AMBIENT_SOUND_KIND) soundChannel = static_cast<u16>(i);
  }
  g_AmbientSound = this;
}

CVXAmbientSound::~CVXAmbientSound() {
  // A newer instance may have taken the pointer over; it is cleared only when it is still this
  // one.
  if (g_AmbientSound == this) g_AmbientSound = nullptr;
  // Without activation this object has played nothing, so it must not stop channels.
  if (!active) return;
  active = 0;
  if (ambientChannel != AMBIENT_NO_CHANNEL) g_AmbientOutput->StopChannel(ambientChannel);
  if (soundChannel != AMBIENT_NO_CHANNEL) g_AmbientOutput->StopChannel(soundChannel);
}

std::string CVXAmbientSound::LoopName(i32 which) const {
  // The terrain classes index the name table directly, so its order must follow theirs. A class
  // outside the table and not AMBIENT_CLASS_OBJECT gives an empty string.
  const char* name = which == AMBIENT_CLASS_OBJECT                    ? objectAmbientName
                     : which >= AMBIENT_CLASS_FOREST && which < AMBIENT_CLASS_OBJECT ? AMBIENT_LOOP_NAMES[which]
                                                                                     : nullptr;
  return name ? std::string(name) + suffix : std::string();
}

std::string CVXAmbientSound::SoundName(i32 which) const {
  const char* name = which == AMBIENT_CLASS_OBJECT                    ? objectSoundName
                     : which >= AMBIENT_CLASS_FOREST && which < AMBIENT_CLASS_OBJECT ? AMBIENT_SOUND_NAMES[which]
                                                                                     : nullptr;
  return name ? std::string(name) + suffix : std::string();
}

void CVXAmbientSound::OnView(const TRect& view) { OnViewMoved(view.left, view.top); }

void CVXAmbientSound::Classify() {
  // dirty stays set when the view or the map is missing, so a later call tries again.
  if (!dirty || !g_VisibleManager || !g_CurrentMap) return;
  const TRect& view = g_VisibleManager->GetViewRect();
  // Both edges belong to the view, so 0 to -1 is a width of zero and there is nothing to sample.
  if (view.right - view.left + 1 == 0) return;
  CVXMap& map = *g_CurrentMap;
  TRect rect = CVXVisibleManager::ScreenRectToMapRect(view.left, view.top, view.right, view.bottom);
  // Drawing the edges in keeps things at the rim of the view from deciding the sound.
  rect.Inflate(-AMBIENT_VIEW_MARGIN, -AMBIENT_VIEW_MARGIN, -AMBIENT_VIEW_MARGIN, -AMBIENT_VIEW_MARGIN);
  rect.Intersect(map.GetBounds());

  const i32 player = g_LocalPlayer->Index();
  const CVXExploration& exploration = map.GetExploration();
  const CVXTerrainGrids& terrain = map.GetTerrain();
  const CDecorGrid& decor = map.GetDecorGrid();
  TAmbientCounts n;
  for (i32 y = rect.top; y < rect.bottom; y += AMBIENT_LATTICE) {
    for (i32 x = rect.left; x < rect.right; x += AMBIENT_LATTICE) {
      // An unexplored point counts only as hidden, so the sound does not betray terrain the player
      // has not found.
      if (exploration.IsExplored({x, y}, static_cast<u32>(player))) {
        if (terrain.GetTypeAt(x, y) == AMBIENT_WATER_TERRAIN) ++n.water;
        // The low byte of the decor value selects the entry of the forest table that is added.
        n.forest += g_DecorTypes.forest[decor.Get(x, y) & 0xFF];
      } else {
        ++n.hidden;
      }
    }
  }
  // The edges count as inside: a rectangle from 0 to 639 both ways has 640 / 64 = 10 steps a side,
  // 100 cells.
  n.cells = ((rect.bottom - rect.top + 1) / AMBIENT_LATTICE) * ((rect.right - rect.left + 1) / AMBIENT_LATTICE);
  counts = n;

  const TAmbientCandidate candidate = FindAmbientObject(map, rect, player);
  // The tests run from strongest to weakest: a sounding object beats all terrain, and each later
  // branch relies on the earlier ones having failed.
  if (candidate.found) {
    ambientClass = soundClass = AMBIENT_CLASS_OBJECT;
    objectAmbientName = candidate.ambientName;
    objectSoundName = candidate.soundName;
  } else if (n.hidden > 3 * n.cells / 4) {
    // With 100 cells this takes at least 76 hidden points.
    ambientClass = soundClass = AMBIENT_CLASS_NONE;
  } else if (n.water > 30) {
    // The water and forest limits are plain numbers of points, not shares of the cells.
    ambientClass = soundClass = AMBIENT_CLASS_SEA;
  } else if (n.forest > 9) {
    ambientClass = soundClass = AMBIENT_CLASS_FOREST;
  } else if (n.water > 15) {
    if (n.water > n.forest) {
      ambientClass = AMBIENT_CLASS_SEA;
      // With 20 water points, 3 of forest give plains sounds over the sea loop, and 7 give forest
      // sounds.
      soundClass = n.forest <= 4 ? AMBIENT_CLASS_PLAINS : AMBIENT_CLASS_FOREST;
    } else {
      ambientClass = AMBIENT_CLASS_FOREST;
      soundClass = AMBIENT_CLASS_SEA;
    }
  } else {
    soundClass = AMBIENT_CLASS_PLAINS;
    // With 10 water points, 6 of forest give the forest loop under plains sounds; 4 or fewer give
    // plains for both.
    ambientClass = n.forest <= 4 ? AMBIENT_CLASS_PLAINS : AMBIENT_CLASS_FOREST;
  }
  dirty = 0;
}

void CVXAmbientSound::OnViewMoved(i32 x, i32 y) {
  // Set even when the next line returns: the objects may have changed under a still view, and the
  // next play call then classifies afresh.
  dirty = 1;
  if ((!active || analysed) && x == lastX && y == lastY) return;
  const i32 oldAmbient = ambientClass, oldSound = soundClass;
  const char* oldName = objectAmbientName;
  lastX = x;
  lastY = y;
  analysed = 1;
  Classify();
  // Going from one sounding object to another leaves the class as it was; only the name shows the
  // change.
  const bool objectChanged = ambientClass == AMBIENT_CLASS_OBJECT && !SameName(objectAmbientName, oldName);
  if ((ambientClass != oldAmbient || objectChanged) && active) PlayAmbient();
  // No test of active is needed here, PlayAmbientSound makes it itself.
  if (soundClass != oldSound || objectChanged) PlayAmbientSound();
}

void CVXAmbientSound::Activate() {
  if (active) return;
  // Moves the remembered corner away, so that the call below does not take the view for unchanged.
  lastX = lastY = -1024;
  active = 1;
  // Starting from no class makes whatever is found a change, which starts both layers.
  ambientClass = soundClass = AMBIENT_CLASS_NONE;
  objectAmbientName = objectSoundName = nullptr;
  const TRect view = g_VisibleManager ? g_VisibleManager->GetViewRect() : TRect{};
  OnViewMoved(view.left, view.top);
}

void CVXAmbientSound::PlayAmbient() {
  if (!active) return;
  Classify();
  if (ambientClass == AMBIENT_CLASS_NONE) {
    if (ambientChannel != AMBIENT_NO_CHANNEL) g_AmbientOutput->StopChannel(ambientChannel);
    return;
  }
  // The name is a temporary that lives until Play returns; an output that needs it longer must
  // copy it.
  g_AmbientOutput->Play(LoopName(ambientClass).c_str(), AMBIENT_LOOP_PRIORITY, AMBIENT_LOOP_KIND);
}

void CVXAmbientSound::PlayAmbientSound() {
  if (!active) return;
  Classify();
  if (soundClass == AMBIENT_CLASS_NONE) {
    if (soundChannel != AMBIENT_NO_CHANNEL) g_AmbientOutput->StopChannel(soundChannel);
    return;
  }
  // The second layer mixes both classes: with a sea loop and plains sounds, a draw of 20 plays the
  // sea sound and 70 the plains one. Without a generator the fixed 50 selects soundClass.
  const i32 draw = random ? random->Range(0, 100) : 50;
  g_AmbientOutput->Play(SoundName(draw < 50 ? ambientClass : soundClass).c_str(), AMBIENT_SOUND_PRIORITY,
                        AMBIENT_SOUND_KIND);
}
