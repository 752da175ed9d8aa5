#pragma once

#include <string>

#include "engine/render/ViewMessages.h"
#include "engine/world/Geometry.h"
#include "game/sound/CVXSoundManager.h"
#include "zovm/base/SeamServices.h"
#include "zovm/base/Seams.h"
#include "zovm/base/Types.h"

class CRandom;
class CVXMapObj;

// The classes of the land in view, as the ambient controller sorts it.
enum : i32 {
  AMBIENT_CLASS_NONE = -1,
  AMBIENT_CLASS_FOREST = 0,
  AMBIENT_CLASS_PLAINS = 1,
  AMBIENT_CLASS_SEA = 2,
  AMBIENT_CLASS_OBJECT = 3,
};
inline constexpr u16 AMBIENT_NO_CHANNEL = 0xFFFF;
// The channel kinds of the two layers and the priorities they play with.
inline constexpr u16 AMBIENT_LOOP_KIND = 2;
inline constexpr u16 AMBIENT_SOUND_KIND = 8;
inline constexpr u16 AMBIENT_LOOP_PRIORITY = 700;
inline constexpr u16 AMBIENT_SOUND_PRIORITY = 800;
// Terrain type of water.
inline constexpr u32 AMBIENT_WATER_TERRAIN = 13;
// Map object flag of an object that may give an ambient sound.
inline constexpr u32 AMBIENT_OBJECT_FLAG = 0x800000;

// What the controller plays through. The defaults are the game's sound
// manager (g_SoundManager; nothing without one); tests put a recorder here.
class IVXAmbientOutput {
 public:
  virtual ~IVXAmbientOutput() = default;
  // How many entries the manager's channel table holds (0 to 100 are looked at).
  virtual u32 ChannelSlots();
  // The kind of the channel at a table index; 0 for an empty entry.
  virtual i32 ChannelKind(u32 index);
  // Plays a sound entity by name without position, flags 0, volume 100.
  virtual void Play(const char* name, u16 priority, u16 kind);
  virtual void StopChannel(u32 index);
};
extern TService<IVXAmbientOutput> g_AmbientOutput;

// The object through which an object whose class names its ambient sound "*"
// takes another class's sounds; null for none. The buildings fill it (a
// building leads to its settlement's central building). Default: none.
class IVXAmbientLinks {
 public:
  virtual ~IVXAmbientLinks() = default;
  virtual CVXMapObj* Link(CVXMapObj& /*object*/) { return nullptr; }
};
extern TService<IVXAmbientLinks> g_AmbientLinks;

// What Classify counted in its last run.
struct TAmbientCounts {
  i32 water = 0;
  i32 forest = 0;
  i32 hidden = 0;
  i32 cells = 0;
};

// The two background layers of the map view: an ambient loop on the
// "Ambient" channel (kind 2) and ambient sounds on "Ambient2" (kind 8),
// chosen from the land in view (forest, plains, sea) or the nearest
// sound-giving object in view, each followed by the season suffix. One at a
// time, g_AmbientSound; the game makes it with its data, sets the suffix and
// activates it when a map starts. View moves reach it through g_ViewMoved;
// the end of a layer's sound through the sound manager, which calls
// PlayAmbient or PlayAmbientSound on the main thread.
class CVXAmbientSound {
 public:
  // Inactive, both classes none; finds the manager's channels of kinds 2 and
  // 8 (the last of each in table order). localRandom (not owned) picks
  // between the two classes' sounds; it must not be a synchronised
  // generator.
  explicit CVXAmbientSound(CRandom* localRandom);
  // Stops both layers when active.
  ~CVXAmbientSound();
  CVXAmbientSound(const CVXAmbientSound&) = delete;
  CVXAmbientSound& operator=(const CVXAmbientSound&) = delete;

  void SetSuffix(const char* text) { suffix = text ? text : ""; }
  // Once: classifies the view and starts both layers.
  void Activate();
  // The view's left and top after a move.
  void OnViewMoved(i32 x, i32 y);
  // The next sound of each layer (after the previous one ended).
  void PlayAmbient();
  void PlayAmbientSound();
  // Sorts the view into the classes when a move marked it dirty; nothing
  // without a map view of some width.
  void Classify();

  bool IsActive() const { return active != 0; }
  i32 GetAmbientClass() const { return ambientClass; }
  i32 GetSoundClass() const { return soundClass; }
  u16 GetAmbientChannel() const { return ambientChannel; }
  u16 GetSoundChannel() const { return soundChannel; }
  const char* GetObjectAmbientName() const { return objectAmbientName; }
  const char* GetObjectSoundName() const { return objectSoundName; }
  const std::string& GetSuffix() const { return suffix; }
  const TAmbientCounts& GetCounts() const { return counts; }
  // The names a layer plays for a class: the loop's or the sound's column,
  // followed by the suffix ("" for none).
  std::string LoopName(i32 soundClass) const;
  std::string SoundName(i32 soundClass) const;

 private:
  void OnView(const TRect& view);

  std::string suffix;
  i32 dirty = 1;
  i32 lastX = 0;
  i32 lastY = 0;
  const char* objectAmbientName = nullptr;
  const char* objectSoundName = nullptr;
  i32 active = 0;
  u16 ambientChannel = AMBIENT_NO_CHANNEL;
  u16 soundChannel = AMBIENT_NO_CHANNEL;
  i32 ambientClass = AMBIENT_CLASS_NONE;
  i32 soundClass = AMBIENT_CLASS_NONE;
  i32 analysed = 0;
  CRandom* random;
  TAmbientCounts counts;
  TSubscription<const TRect&, const TRect&> viewMoved;
  // The sound manager tells of a layer's end on the main thread.
  class TEnds final : public IVXAmbientSoundEnds {
   public:
    explicit TEnds(CVXAmbientSound& owner) : ambient(owner) {}
    void AmbientLoopEnded() override { ambient.PlayAmbient(); }
    void AmbientSoundEnded() override { ambient.PlayAmbientSound(); }

   private:
    CVXAmbientSound& ambient;
  };
  TEnds ends;
  TServiceRegistration<IVXAmbientSoundEnds> endsRegistration;
};

extern CVXAmbientSound* g_AmbientSound;
