#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "eval/material.h"

namespace {

// Material written as letters, White upper case and Black lower case:
// Q queen, R rook, L light-square bishop, D dark-square bishop, N knight, P pawn.
Piece code_of(char c) {
    const bool black = c >= 'a';
    const Piece kind = [&] {
        switch (black ? char(c - 32) : c) {
        case 'Q': return QUEEN;
        case 'R': return ROOK;
        case 'L': return LIGHT_BISHOP;
        case 'D': return DARK_BISHOP;
        case 'N': return KNIGHT;
        default: return PAWN;
        }
    }();
    return Piece(kind + (black ? 8 : 0));
}

// The signature the board code would build for this material.
uint32_t signature_of(const std::string& men) {
    uint32_t material = 0;
    for (char c : men) material += MaterialIncrement[code_of(c)];
    return material;
}

const MaterialEntry& entry_of(const std::string& men) {
    return MaterialTable[material_index(signature_of(men))];
}

class MaterialTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_material_table(); }
};

struct Case {
    const char* name;
    const char* men;
    int value, scale, flags;
};

TEST_F(MaterialTableTest, EntriesOfKnownEndings) {
    const Case cases[] = {
        {"bare kings", "", 0, 192, 0},
        {"initial position", "QRRLDNNPPPPPPPPqrrldnnpppppppp", 0, 128, 3},
        {"queen", "Q", 1056, 128, WHITE_HAS_PIECES},
        {"pawn", "P", 125, 184, EG_ONE_PAWN},
        {"lone bishop", "L", 0, 128, WHITE_LONE_MINOR},
        {"two knights, bare king", "NN", 0, 128, WHITE_HAS_PIECES},
        {"two knights against a pawn", "NNp", 159, 128, WHITE_HAS_PIECES},
        {"pawn against two knights", "Pnn", 0, 128, BLACK_HAS_PIECES},
        {"bishop and knight", "LN", 680, 128, KBN_MATE | WHITE_HAS_PIECES},
        {"bishop and knight against a pawn", "DNp", 558, 128, WHITE_HAS_PIECES},
        {"rook and pawn against rook", "RPr", 89, 98, EG_ROOKS | 3},
        {"opposite bishops, 3 against 2 pawns", "LPPPdpp", 121, 60, 112},
        {"knight and four pawns each", "NPPPPnpppp", 0, 132, 116},
        // Balance at high and middle phases, and the pawnless rules by piece sets.
        {"initial position less a knight", "QRRLDNNPPPPPPPPqrrldnpppppppp", 287, 128, 3},
        {"queen, rook and bishop against queen and rook", "QRDqr", 126, 128, 3},
        {"queen against rook", "Qr", 322, 128, 3},
        {"rook and bishop against bishop and knight, other colour", "RLdn", 179, 128, 3},
        {"rook and bishop against bishop and knight, same colour", "RLln", 51, 128, 3},
        {"opposite bishops with rooks", "RLPrdp", 0, 113, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MaterialEntry& e = entry_of(c.men);
        EXPECT_EQ(e.value, c.value);
        EXPECT_EQ(e.scale, c.scale);
        EXPECT_EQ(e.flags, c.flags);
    }
}

TEST_F(MaterialTableTest, SignatureIndicesAtTheEnds) {
    EXPECT_EQ(material_index(signature_of("QRRLDNNPPPPPPPPqrrldnnpppppppp")), MATERIAL_TABLE_SIZE - 1u);
    EXPECT_EQ(material_phase(signature_of("QRRLDNNPPPPPPPPqrrldnnpppppppp")), 32u);
    EXPECT_EQ(material_index(signature_of("Q")), 1u);
    EXPECT_EQ(material_index(signature_of("P")), 5184u);
}

// Swapping the colours of a configuration must negate its value and swap the
// side bits of its flags. The one intended exception: two knights against a
// bare king are worth something only for White, and only when Black has pawns.
TEST_F(MaterialTableTest, ColoursMirror) {
    const int radix[12] = {2, 2, 3, 3, 2, 2, 2, 2, 3, 3, 9, 9};
    auto swap_flags = [](int f) {
        return (f & (EG_CLASS_MASK | KBN_MATE)) | ((f & 1) << 1) | ((f >> 1) & 1)
             | ((f & WHITE_LONE_MINOR) << 1) | ((f & BLACK_LONE_MINOR) >> 1);
    };
    int asymmetric = 0;
    for (int i = 0; i < MATERIAL_TABLE_SIZE; i++) {
        int digit[12], rest = i;
        for (int d = 0; d < 12; d++) { digit[d] = rest % radix[d]; rest /= radix[d]; }
        // Digits alternate White, Black except the bishops (W light, W dark, B light, B dark).
        const int order[12] = {1, 0, 3, 2, 6, 7, 4, 5, 9, 8, 11, 10};
        int mirror = 0, weight = 1;
        for (int d = 0; d < 12; d++) { mirror += digit[order[d]] * weight; weight *= radix[d]; }
        const MaterialEntry& e = MaterialTable[i];
        const MaterialEntry& m = MaterialTable[mirror];
        ASSERT_EQ(e.scale, m.scale) << i;
        ASSERT_EQ(e.flags, swap_flags(m.flags)) << i;
        const bool white_knights_alone = digit[8] == 2 && i % 576 == 0 && digit[9] == 0 && digit[10] == 0;
        const bool black_knights_alone = digit[9] == 2 && i % 1728 == 0 && digit[11] == 0;
        if (white_knights_alone && digit[11] > 0 && e.value != -m.value) {
            asymmetric++;
            EXPECT_GT(e.value, 0) << i;
            EXPECT_EQ(m.value, 0) << i;
        } else if (!(black_knights_alone && digit[10] > 0)) {   // seen from the White side
            ASSERT_EQ(e.value, -m.value) << i;
        }
    }
    // With one to five Black pawns the knights are still ahead; beyond, the pawns are.
    EXPECT_EQ(asymmetric, 5);
}

// A position holding only the given men (kings aside) on free squares, with
// the signature the make code keeps, irregular bit set.
struct IrregularFixture {
    std::unique_ptr<Position> pos = std::make_unique<Position>();
    PlyState ply{};

    explicit IrregularFixture(const std::string& men) {
        pos->ply = pos->ply_base = &ply;
        int sq = A2;
        for (char c : men) {
            Piece p = code_of(c);
            // Bishops must stand on a square of their own colour.
            if (kind_of(p) == LIGHT_BISHOP || kind_of(p) == DARK_BISHOP)
                while (is_dark(sq) != (kind_of(p) == DARK_BISHOP)) sq++;
            pos->board[sq] = p;
            pos->pieces[p] |= bit(sq);
            sq++;
        }
        ply.material = signature_of(men) | MATERIAL_IRREGULAR;
    }
    void remove(char c) {
        const Piece p = code_of(c);
        const int sq = lsb(pos->pieces[p]);
        pos->pieces[p] &= pos->pieces[p] - 1;
        pos->board[sq] = EMPTY;
        ply.material -= MaterialIncrement[p];
    }
};

TEST_F(MaterialTableTest, IrregularMaterialUsesPlainCount) {
    struct { const char* men; int value, flags; } cases[] = {
        // Three knights alias a Black knight in the index; two queens alias a Black queen.
        {"NNNp", 3 * 325 - 100, WHITE_HAS_PIECES},
        {"QQq", 975, WHITE_HAS_PIECES | BLACK_HAS_PIECES},
        {"QLDNNNpp", 975 + 5 * 325 + 50 - 200, WHITE_HAS_PIECES},
        {"Ppppnnn", 100 - 300 - 975, BLACK_HAS_PIECES},
        {"Qldrrr", 975 - 650 - 50 - 1500, WHITE_HAS_PIECES | BLACK_HAS_PIECES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.men);
        IrregularFixture f(c.men);
        EXPECT_FALSE(material_counts_in_range(*f.pos));
        EXPECT_EQ(irregular_material_value(*f.pos), c.value);
        const MaterialEntry e = material_entry(*f.pos);
        EXPECT_EQ(e.value, c.value);
        EXPECT_EQ(e.scale, 128);
        EXPECT_EQ(e.flags, c.flags);
        EXPECT_TRUE(f.ply.material & MATERIAL_IRREGULAR) << "the bit stays while out of range";
    }
}

TEST_F(MaterialTableTest, IrregularBitClearsWhenCountsReturnToRange) {
    IrregularFixture f("NNNp");
    f.remove('N');
    ASSERT_TRUE(material_counts_in_range(*f.pos));
    const MaterialEntry e = material_entry(*f.pos);
    EXPECT_EQ(f.ply.material & MATERIAL_IRREGULAR, 0u);
    EXPECT_EQ(std::memcmp(&e, &entry_of("NNp"), sizeof e), 0);
    EXPECT_EQ(e.value, 159);
}

}  // namespace
