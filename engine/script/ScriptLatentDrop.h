#pragma once

class CInterpreter;

// Natives that hold something outside the script for a latent call that
// waits (a dialog on the screen) learn here that the waiting interpreter
// went without calling them again: its thread was killed, replaced or ended
// with its object. The observer runs from the interpreter's destruction or
// rebinding, before its stack is released; it must not run scripts. Main
// thread only; adding an observer twice keeps one.
using TScriptLatentDropped = void (*)(const CInterpreter& interpreter);
void ScriptAddLatentDropObserver(TScriptLatentDropped observer);
void ScriptRemoveLatentDropObserver(TScriptLatentDropped observer);
// Tells every observer (the interpreter calls it while a latent call waits).
void ScriptNotifyLatentDropped(const CInterpreter& interpreter);
