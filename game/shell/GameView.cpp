/*
 * Keeps an empty state object, destroyed where its type is complete.
 */
#include "game/shell/GameView.h"

struct CGameView::TState {};

CGameView::CGameView(const TGameViewOptions&) : state(std::make_unique<TState>()) {}
CGameView::~CGameView() = default;
void CGameView::Frame() {}
