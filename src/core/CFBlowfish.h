#pragma once
// Blowfish block cipher (16 rounds, standard key schedule). Blocks are 8 bytes read as two
// big-endian 32-bit halves; the caller chooses the mode (the password cipher uses ECB).
#include <cstddef>
#include <cstdint>

class CFBlowfish
{
public:
    static constexpr std::size_t kBlockBytes = 8;
    static constexpr std::size_t kMaxKeyBytes = 56;

    // keyBytes is cycled over the P-array; 1 to kMaxKeyBytes bytes (longer keys are cut).
    // An empty key leaves the initial tables in place.
    CFBlowfish(const uint8_t* key, std::size_t keyBytes);

    void encryptBlock(uint32_t& left, uint32_t& right) const;
    void decryptBlock(uint32_t& left, uint32_t& right) const;
    void encryptBlock(uint8_t* block) const;
    void decryptBlock(uint8_t* block) const;

private:
    uint32_t f(uint32_t x) const;

    uint32_t m_p[18];
    uint32_t m_s[4][256];
};
