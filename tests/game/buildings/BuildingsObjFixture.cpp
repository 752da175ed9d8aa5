// The script object tests' world (tests/game/objects) serves the buildings'
// tests too: one copy of it links into this folder's test program.
#include "tests/game/objects/ScriptObjFixture.cpp"
