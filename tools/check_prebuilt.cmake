# Fails the build early when PLUMTOPIA_PREBUILT_ASSETS points at a folder that holds no built pack
# (for instance the other build tree has not been built yet).
if(NOT IS_DIRECTORY "${DIR}" OR NOT EXISTS "${DIR}/arial.ttf")
  message(FATAL_ERROR "PLUMTOPIA_PREBUILT_ASSETS=${DIR} holds no built asset pack; build the tree it belongs to first")
endif()
