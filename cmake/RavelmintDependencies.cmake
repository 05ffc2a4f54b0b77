# Every outside library the tree links, found once here (Debian packages, see scripts/install-deps).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(EXPAT REQUIRED)
# The update dialog reads release notes, which are HTML from the update feed: app/settings alone links it.
find_package(LibXml2 REQUIRED)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
pkg_check_modules(DBUS REQUIRED IMPORTED_TARGET dbus-1)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
# WebRTC for the phone remote: only app/remote links it, never the engine or a Qt-free module.
pkg_check_modules(GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0 gstreamer-sdp-1.0 gstreamer-webrtc-1.0)
# The phone remote's secrets in the desktop's Secret Service: app/remote alone links it.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# The ICE agent under webrtcbin (libnice): a closed peer gives its TURN relays back through it.
pkg_check_modules(NICE REQUIRED IMPORTED_TARGET nice)
# The phone link's QR code in the Remote settings tab.
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)

if(RAVELMINT_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(RAVELMINT_BUILD_BENCH AND NOT RAVELMINT_SANITIZE)
  find_package(benchmark QUIET)
endif()
