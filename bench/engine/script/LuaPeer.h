#pragma once
// The Lua 5.4 peer of the script benchmarks: a chunk run to its end once per
// iteration, its integer result checked.
#include <benchmark/benchmark.h>

#include <lua.hpp>

// Runs a Lua chunk per iteration; setup (when given) registers its C
// functions and globals first.
inline void RunLuaChunk(benchmark::State& state, const char* chunk, lua_Integer want,
                        void (*setup)(lua_State*) = nullptr) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (setup) setup(L);
  if (luaL_loadstring(L, chunk) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK || lua_tointeger(L, -1) != want) {
      state.SkipWithError("lua run failed");
      break;
    }
    lua_pop(L, 1);
  }
  lua_close(L);
}
