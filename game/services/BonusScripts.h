#pragma once

#include <string>
#include <vector>

// A handicap bonus a player can be given before a game: a script of
// "Data/BonusScripts". A settings record's bonus index is a position in
// the list ListBonusScripts makes.
struct TBonusScript {
  std::string name;  // translated display name
  std::string path;  // "Data/BonusScripts/<file>"
};

// Every "*.vs" file of "Data/BonusScripts" (the text after the first "."
// in any case), sorted by its name up to the first "." (every upper-case
// letter after the first character lowered unless it follows a blank); the
// shown name drops the text up to its first blank and is translated. So
// "01 FAST BUILD.vs" sorts as "01 Fast Build" and shows "Fast Build".
std::vector<TBonusScript> ListBonusScripts();
