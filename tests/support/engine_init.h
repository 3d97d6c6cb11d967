// In-process tests that set positions need the start-up tables. Linked with
// the whole engine that is the engine's own start-up (the geometry, material,
// shelter and king-and-pawn tables and the hash tables that the evaluation
// reads); the board and move-generation tests, linked with those layers
// alone, get the tables those layers read.
#pragma once

// Runs the start-up once per test program (the engine's prints its banner).
void init_engine_once();
