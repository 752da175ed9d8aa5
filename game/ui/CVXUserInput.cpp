#include "game/ui/CVXUserInput.h"

CVXUserInput::CVXUserInput() = default;
CVXUserInput::~CVXUserInput() = default;

bool CVXUserInput::OnKey(u32, std::uintptr_t, std::uintptr_t) { return false; }
bool CVXUserInput::OnMouse(u32, TPoint) { return false; }
TErrorId CVXUserInput::CreateBars() { return nullptr; }
void CVXUserInput::ReleaseBars() {}
void CVXUserInput::RefreshBars() {}
void CVXUserInput::SetBlocked(int block, int) { blocked = block != 0; }
void CVXUserInput::Persist(CVXPersistStream& stream) { IVXUserInput::Persist(stream); }
