# The game's icon: the plumber kid of the title screen, standing on a rounded sky tile.
# Usage: cmake -DSOURCE=<kid svg> -DOUT=<icon svg> -P make_icon.cmake
file(READ "${SOURCE}" art)
# The kid's own root element becomes a nested picture placed on the tile.
string(REGEX MATCH "<svg[^>]*viewBox=\"([^\"]*)\"[^>]*>" root "${art}")
if(NOT root)
  message(FATAL_ERROR "${SOURCE}: no <svg> root with a viewBox")
endif()
set(view "${CMAKE_MATCH_1}")
string(REPLACE "${root}" "<svg x=\"58\" y=\"14\" width=\"140\" height=\"230\" viewBox=\"${view}\">" art "${art}")
file(WRITE "${OUT}.tmp"
  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
  "  <rect x=\"8\" y=\"8\" width=\"240\" height=\"240\" rx=\"48\" fill=\"#8fd3ff\" stroke=\"#2b2b40\" stroke-width=\"6\"/>\n"
  "  <ellipse cx=\"128\" cy=\"214\" rx=\"88\" ry=\"22\" fill=\"#7cc96b\"/>\n"
  "${art}\n</svg>\n")
file(RENAME "${OUT}.tmp" "${OUT}")
