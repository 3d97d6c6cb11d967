// In-process tests that set positions need the whole start-up: the geometry,
// material, shelter and king-and-pawn tables and the hash tables that the
// evaluation (run by every FEN setup) reads.
#pragma once

// Runs the engine's start-up once per test program (the banner goes to stdout).
void init_engine_once();
