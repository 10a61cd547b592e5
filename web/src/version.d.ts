/** The program's version, put in by the page build from the top CMakeLists.txt. */
declare const __QUENDRY_VERSION__: string;
