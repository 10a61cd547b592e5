/** The project version of the top CMakeLists.txt, e.g. "0.5.6". */
export function product_version(): string;
