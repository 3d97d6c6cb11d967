#include "search/wdl.h"

#include <cmath>
#include <cstdio>

#include "search/syzygy_node.h"

namespace {

// Fitted by tools/wdl_fit.py to 2000 self-play games at "go depth 8"
// (tools/wdl_selfplay.py --games 2000 --depth 8 --seed 26; the counts it
// fitted are tools/wdl_counts.txt). The polynomials are in the material
// over 58, clamped to WDL_MATERIAL_MIN..78.
constexpr double WDL_A[4] = {-221.885, 668.304, -694.615, 324.393};
constexpr double WDL_B[4] = {34.880, -24.541, -42.824, 93.947};
constexpr int WDL_MATERIAL_MIN = 10;
constexpr int WDL_MATERIAL_MAX = 78;

constexpr int MATERIAL_OF_KIND[8] = {0, 1, 3, 0, 3, 3, 5, 9};

double polynomial(const double* c, double x) { return ((c[0] * x + c[1]) * x + c[2]) * x + c[3]; }

}  // namespace

int wdl_material(const Position& pos) {
    int material = 0;
    for (int piece = 0; piece < 16; ++piece) material += MATERIAL_OF_KIND[piece & 7] * popcount(pos.pieces[piece]);
    return material;
}

Wdl wdl_of_score(int score, int material) {
    if (score >= VALUE_TB_WIN_MIN) return Wdl{1000, 0, 0};
    if (score <= -VALUE_TB_WIN_MIN) return Wdl{0, 0, 1000};
    if (material < WDL_MATERIAL_MIN) material = WDL_MATERIAL_MIN;
    if (material > WDL_MATERIAL_MAX) material = WDL_MATERIAL_MAX;
    const double x = material / 58.0;
    double a = polynomial(WDL_A, x);
    double b = polynomial(WDL_B, x);
    // A centre below zero would give negative draw chances, a narrow width
    // a step.
    if (a < 0) a = 0;
    if (b < 1) b = 1;
    const double s = score;
    int win = int(std::lround(1000.0 / (1.0 + std::exp((a - s) / b))));
    int loss = int(std::lround(1000.0 / (1.0 + std::exp((a + s) / b))));
    // The two roundings may pass 1000 together by one.
    if (win + loss > 1000) {
        if (score >= 0) loss = 1000 - win;
        else win = 1000 - loss;
    }
    return Wdl{win, 1000 - win - loss, loss};
}

Wdl wdl_of(int score, int material, RootVerdict verdict) {
    switch (verdict) {
    case VERDICT_WIN: return Wdl{1000, 0, 0};
    case VERDICT_DRAW: return Wdl{0, 1000, 0};
    case VERDICT_LOSS: return Wdl{0, 0, 1000};
    default: return wdl_of_score(score, material);
    }
}

char* wdl_text(const Wdl& wdl, char* buf) {
    std::snprintf(buf, WDL_TEXT_SIZE, " wdl %d %d %d", wdl.win, wdl.draw, wdl.loss);
    return buf;
}
