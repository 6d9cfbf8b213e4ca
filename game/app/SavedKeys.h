// Names of the saved progress keys (booleans in the settings store; absent reads false).
//
//   "FirsTime"        true once the first-run defaults have been written
//   "FirsTimeGame"    true once the town map has played its storm introduction
//   "City_1".."City_5" church, school, hospital, pool-and-office, garden repaired
//   "InsideHospital"  hospital interior repaired
//   "IsSwiming"       swimming pool repaired
#pragma once

#include <string>

namespace savedkeys {

inline constexpr const char* kFirstTime = "FirsTime";
inline constexpr const char* kFirstTimeGame = "FirsTimeGame";
inline constexpr const char* kInsideHospital = "InsideHospital";
inline constexpr const char* kIsSwimming = "IsSwiming";
inline constexpr int kCityCount = 5;

// "City_%d" for 1..5.
std::string city(int number);
// Sets "City_1".."City_5" to false in the settings store, flushing after each one.
void clearCities();

}  // namespace savedkeys
