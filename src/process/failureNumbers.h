// Every failure number the program can meet, in one place.
#pragma once

namespace quorvet::failure {

// Reading the parameter file (letter F, category read).
inline constexpr int integerOutOfRange = 6100;
inline constexpr int notAnInteger = 6101;
inline constexpr int realTooLarge = 6102;
inline constexpr int notAReal = 6103;
inline constexpr int secondRadixMark = 6302;
inline constexpr int badRadix = 6303;
inline constexpr int readRefused = 6500;
inline constexpr int endOfFile = 6501;
inline constexpr int zeroRepeatCount = 6502;
inline constexpr int secondRepeatCount = 6503;
inline constexpr int quotedValue = 6504;

// Connecting a file (letter F, category open).
inline constexpr int invalidName = 6412;
inline constexpr int alreadyConnected = 6413;
inline constexpr int accessDenied = 6414;
inline constexpr int fileExists = 6415;
inline constexpr int fileNotFound = 6416;
inline constexpr int tooManyOpenFiles = 6417;
inline constexpr int connectionTableFull = 6418;

// Writing and disconnecting (letter F, category write or close).
inline constexpr int writeRefused = 6421;
inline constexpr int noSpace = 6422;

// Lack of memory (letter F, category general).
inline constexpr int noMemoryForConnection = 6700;
inline constexpr int noMemoryForCommand = 6772;

// Arithmetic and standard functions (letter M, category math).
inline constexpr int invalidOperation = 6101;
inline constexpr int divideByZero = 6103;
inline constexpr int overflow = 6104;
inline constexpr int domainError = 6201;
inline constexpr int singularity = 6202;
inline constexpr int powerOverflow = 6203;

}  // namespace quorvet::failure
