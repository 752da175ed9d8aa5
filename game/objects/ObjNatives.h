#pragma once

class CScriptVM;

// Registers the "Obj::" functions of attributes, points and texts, the
// state tests ("Obj::IsAlive", "Obj::IsDead", "Obj::IsHeirOf",
// "Obj::IsWaterUnit", "Obj::IsInState"), sight, distance, enemy and target
// tests, visibility, owner, health, position and facing, and the command
// family ("Obj::CmdCount", "Obj::command", "Obj::AddCommand",
// "Obj::SetCommand", "Obj::ExecCmd", the enabling of commands, "cmdparam",
// "rollover", the latent "Obj::Progress"). Registration errors land in the
// tables' state (the first one is kept).
void RegisterObjNatives(CScriptVM& vm);

// Registers the rest of the "Obj::" functions: groups, names, selection,
// animation, sound and debug output.
void RegisterObjMiscNatives(CScriptVM& vm);

// The command family of RegisterObjNatives (ObjNatives_Cmd.cpp).
void RegisterObjCmdNatives(CScriptVM& vm);
