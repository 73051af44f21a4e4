// Correctly rounded cosine and sine of the extended format, in integer
// fixed point. A first pass works on 128 bits; where its result lies too close
// to a rounding boundary to be sure of the last bit, a second pass on 256 bits
// decides. The argument is reduced by pi/2 with as many bits of 2/pi as the
// argument's exponent needs (Payne and Hanek), so huge arguments reduce
// exactly enough too.
#include "extended/cos_sin.h"

#include "extended/wide.h"

namespace worldplot {

namespace {

using Limbs4 = uint64_t[4];

// Tables made with 17500-bit arithmetic.
// Bits of 2/pi after the binary point, most significant first.
constexpr uint64_t TwoOverPi[272] = {
    0xA2F9836E4E441529, 0xFC2757D1F534DDC0, 0xDB6295993C439041, 0xFE5163ABDEBBC561, 0xB7246E3A424DD2E0,
    0x06492EEA09D1921C, 0xFE1DEB1CB129A73E, 0xE88235F52EBB4484, 0xE99C7026B45F7E41, 0x3991D639835339F4,
    0x9C845F8BBDF9283B, 0x1FF897FFDE05980F, 0xEF2F118B5A0A6D1F, 0x6D367ECF27CB09B7, 0x4F463F669E5FEA2D,
    0x7527BAC7EBE5F17B, 0x3D0739F78A5292EA, 0x6BFB5FB11F8D5D08, 0x56033046FC7B6BAB, 0xF0CFBC209AF4361D,
    0xA9E391615EE61B08, 0x6599855F14A06840, 0x8DFFD8804D732731, 0x06061556CA73A8C9, 0x60E27BC08C6B47C4,
    0x19C367CDDCE8092A, 0x8359C4768B961CA6, 0xDDAF44D15719053E, 0xA5FF07053F7E33E8, 0x32C2DE4F98327DBB,
    0xC33D26EF6B1E5EF8, 0x9F3A1F35CAF27F1D, 0x87F121907C7C246A, 0xFA6ED5772D30433B, 0x15C614B59D19C3C2,
    0xC4AD414D2C5D000C, 0x467D862D71E39AC6, 0x9B0062337CD2B497, 0xA7B4D55537F63ED7, 0x1810A3FC764D2A9D,
    0x64ABD770F87C6357, 0xB07AE715175649C0, 0xD9D63B3884A7CB23, 0x24778AD623545AB9, 0x1F001B0AF1DFCE19,
    0xFF319F6A1E666157, 0x9947FBACD87F7EB7, 0x652289E83260BFE6, 0xCDC4EF09366CD43F, 0x5DD7DE16DE3B5892,
    0x9BDE2822D2E88628, 0x4D58E232CAC616E3, 0x08CB7DE050C017A7, 0x1DF35BE01834132E, 0x6212830148835B8E,
    0xF57FB0ADF2E91E43, 0x4A48D36710D8DDAA, 0x425FAECE616AA428, 0x0AB499D3F2A6067F, 0x775C83C2A3883C61,
    0x78738A5A8CAFBDD7, 0x6F63A62DCBBFF4EF, 0x818D67C12645CA55, 0x36D9CAD2A8288D61, 0xC277C9121426049B,
    0x4612C459C444C5C8, 0x91B24DF31700AD43, 0xD4E5492910D5FDFC, 0xBE00CC941EEECE70, 0xF53E1380F1ECC3E7,
    0xB328F8C79405933E, 0x71C1B3092EF3450B, 0x9C12887B20AB9FB5, 0x2EC292472F327B6D, 0x550C90A7721FE76B,
    0x96CB314A1679E279, 0x4189DFF49794E884, 0xE6E29731996BED88, 0x365F5F0EFDBBB49A, 0x486CA46742727132,
    0x5D8DB8159F09E5BC, 0x25318D3974F71C05, 0x30010C0D68084B58, 0xEE2C90AA4702E774, 0x24D6BDA67DF77248,
    0x6EEF169FA6948EF6, 0x91B45153D1F20ACF, 0x3398207E4BF56863, 0xB25F3EDD035D407F, 0x8985295255C06437,
    0x10D86D324832754C, 0x5BD4714E6E5445C1, 0x090B69F52AD56614, 0x9D072750045DDB3B, 0xB4C576EA17F9877D,
    0x6B49BA271D296996, 0xACCCC65414AD6AE2, 0x9089D98850722CBE, 0xA4049407777030F3, 0x27FC00A871EA49C2,
    0x663DE06483DD9797, 0x3FA3FD94438C860D, 0xDE41319D39928C70, 0xDDE7B7173BDF082B, 0x3715A0805C93805A,
    0x921110D8E80FAF80, 0x6C4BFFDB0F903876, 0x185915A562BBCB61, 0xB989C7BD401004F2, 0xD2277549F6B6EBBB,
    0x22DBAA140A2F2689, 0x768364333B091A94, 0x0EAA3A51C2A31DAE, 0xEDAF12265C4DC26D, 0x9C7A2D9756C0833F,
    0x03F6F0098C402B99, 0x316D07B43915200C, 0x5BC3D8C492F54BAD, 0xC6A5CA4ECD37A736, 0xA9E69492AB6842DD,
    0xDE6319EF8C76528B, 0x6837DBFCABA1AE31, 0x15DFA1AE00DAFB0C, 0x664D64B705ED3065, 0x29BF56573AFF47B9,
    0xF96AF3BE75DF9328, 0x3080ABF68C6615CB, 0x040622FA1DE4D9A4, 0xB33D8F1B5709CD36, 0xE9424EA4BE13B523,
    0x331AAAF0A8654FA5, 0xC1D20F3F0BCD785B, 0x76F923048B7B7217, 0x8953A6C6E26E6F00, 0xEBEF584A9BB7DAC4,
    0xBA66AACFCF761D02, 0xD12DF1B1C1998C77, 0xADC3DA4886A05DF7, 0xF480C62FF0AC9AEC, 0xDDBC5C3F6DDED01F,
    0xC790B6DB2A3A25A3, 0x9AAF009353AD0457, 0xB6B42D297E804BA7, 0x07DA0EAA76A1597B, 0x2A12162DB7DCFDE5,
    0xFAFEDB89FDBE896C, 0x76E4FCA90670803E, 0x156E85FF87FD073E, 0x2833676186182AEA, 0xBD4DAFE7B36E6D8F,
    0x3967955BBF3148D7, 0x8416DF30432DC735, 0x6125CE70C9B8CB30, 0xFD6CBFA200A4E46C, 0x05A0DD5A476F21D2,
    0x1262845CB9496170, 0xE0566B0152993755, 0x50B7D51EC4F1335F, 0x6E13E4305DA92E85, 0xC3B21D3632A1A4B7,
    0x08D4B1EA21F716E4, 0x698F77FF2780030C, 0x2D408DA0CD4F99A5, 0x20D3A2B30A5D2F42, 0xF9B4CBDA11D0BE7D,
    0xC1DB9BBD17AB81A2, 0xCA5C6A0817552E55, 0x0027F0147F8607E1, 0x640B148D4196DEBE, 0x872AFDDAB6256B34,
    0x897BFEF3059EBFB9, 0x4F6A68A82A4A5AC4, 0x4FBCF82D985AD795, 0xC7F48D4D0DA63A20, 0x5F57A4B13F149538,
    0x800120CC86DD71B6, 0xDEC9F560BF11654D, 0x6B0701ACB08CD0C0, 0xB24855510EFB1EC3, 0x72953B06A33540C0,
    0x7BDC06CC45E0FA29, 0x4EC8CAD641F3E8DE, 0x647CD8649B31BED9, 0xC397A4D45877C5E3, 0x6913DAF03C3ABA46,
    0x18465F7555F5BDD2, 0xC6926E5D2EACED44, 0x0E423E1C87C461E9, 0xFD29F3D6E7CA7C22, 0x35916FC5E0088DD7,
    0xFFE26A6EC6FDB0C1, 0x0893745D7CB2AD6B, 0x9D6ECD7B723E6A11, 0xC6A9CFF7DF7329BA, 0xC9B55100B70DB2E2,
    0x24BA74607DE58AD8, 0x742C150D0C188194, 0x667E162901767A9F, 0xBEFDFDEF4556367E, 0xD913D9ECB9BA8BFC,
    0x97C427A831C36EF1, 0x36C59456A8D8B5A8, 0xB40ECCCF2D891234, 0x576F89562CE3CE99, 0xB920D6AA5E6B9C2A,
    0x3ECC5F114A0BFDFB, 0xF4E16D3B8E2C86E2, 0x84D4E9A9B4FCD1EE, 0xEFC9352E61392F44, 0x2138C8D91B0AFC81,
    0x6A4AFBD81C2F84B4, 0x538C994ECC2254DC, 0x552AD6C6C096190B, 0xB8701A649569605A, 0x26EE523F0F117F11,
    0xB5F4F5CBFC2DBC34, 0xEEBC34CC5DE8605E, 0xDD9B8E67EF3392B8, 0x17C99B5861BC57E1, 0xC68351103ED84871,
    0xDDDD1C2DA118AF46, 0x2C21D7F359987AD9, 0xC0549EFA864FFC06, 0x56AE79E536228922, 0xAD38DC9367AAE855,
    0x3826829BE7CAA40D, 0x51B133990ED7A948, 0x0569F0B265A7887F, 0x974C8836D1F9B392, 0x214A827B21CF98DC,
    0x9F405547DC3A74E1, 0x42EB67DF9DFE5FD4, 0x5EA4677B7AACBAA2, 0xF65523882B55BA41, 0x086E59862A218347,
    0x39E6E389D49EE540, 0xFB49E956FFCA0F1C, 0x8A59C52BFA94C5C1, 0xD3CFC50FAE5ADB86, 0xC5476243853B8621,
    0x94792C8761107B4C, 0x2A1A2C8012BF4390, 0x2688893C78E4C4A8, 0x7BDBE5C23AC4EAF4, 0x268A67F7BF920D2B,
    0xA365B1933D0B7CBD, 0xDC51A463DD27DDE1, 0x6919949A9529A828, 0xCE68B4ED09209F44, 0xCA984E638270237C,
    0x7E32B90F8EF5A7E7, 0x561408F1212A9DB5, 0x4D7E6F5119A5ABF9, 0xB5D6DF8261DD9602, 0x36169F3AC4A1A283,
    0x6DED727A8D39A9B8, 0x825C326B5B2746ED, 0x34007700D255F4FC, 0x4D59018071E0E13F, 0x89B295F364A8F1AE,
    0xA74B38FC4CEAB2BB, 0x47270BABC3A734BA, 0x6052DD34F8563AEB, 0x7E8A31BB365895B7, 0x47F7A994C3AAD392,
    0x251E7F3ED8974EBB, 0xA94FD8AE01E661B4, 0x393D8EA523AA3306, 0x8E1633B53BB1881D, 0x3A9D4013D0CC1BE5,
    0xF862E73BF28F39B5, 0xBF0BC23522747EA2,
};
// pi/4 as W / 2^255, least significant limb first.
constexpr Limbs4 QuarterPi = {0x0105DF531D89CD91, 0x948127044533E63A, 0x62633145C06E0E68, 0x6487ED5110B4611A};
// 1/k! as W / 2^255, least significant limb first.
constexpr Limbs4 InverseFactorial[60] = {
    {0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x8000000000000000},
    {0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x8000000000000000},
    {0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x4000000000000000},
    {0x5555555555555555, 0x5555555555555555, 0x5555555555555555, 0x1555555555555555},
    {0x5555555555555555, 0x5555555555555555, 0x5555555555555555, 0x0555555555555555},
    {0x1111111111111111, 0x1111111111111111, 0x1111111111111111, 0x0111111111111111},
    {0xD82D82D82D82D82D, 0x2D82D82D82D82D82, 0x82D82D82D82D82D8, 0x002D82D82D82D82D},
    {0x6806806806806806, 0x0680680680680680, 0x8068068068068068, 0x0006806806806806},
    {0x0D00D00D00D00D00, 0x00D00D00D00D00D0, 0xD00D00D00D00D00D, 0x0000D00D00D00D00},
    {0xAC1C88E500171DE3, 0x71DE3A556C7338FA, 0x338FAAC1C88E5001, 0x0000171DE3A556C7},
    {0xAACFA74A199BE963, 0xF1C96C3BBE0B85B2, 0xEB8E5DE02DA7D4CC, 0x0000024FC9F6EF13},
    {0x5558B21E0253FDF1, 0xB8E3C4056E5E236D, 0x89C71FCE8FC9706F, 0x00000035CC8ACFEA},
    {0x71C7642D2ADC5529, 0xFA12FB0073DD2D9E, 0x3625ED5136A61EB3, 0x000000047BB63BFE},
    {0x1C71CCA1034C068D, 0xEBDA134ECDD5EFD1, 0xA1B425F28E0CC748, 0x000000005849184E},
    {0x5D75D7C25BAA0077, 0x7E8F93AA3346236A, 0x301F27482EB7C517, 0x00000000064E5D2A},
    {0xC1F6CA1E061C666E, 0x3BA32BFA47AF57B1, 0x9CCEE07C476195AC, 0x00000000006B9FCF},
    {0x1C1F6CA1E061C666, 0xC3BA32BFA47AF57B, 0xF9CCEE07C476195A, 0x000000000006B9FC},
    {0x6B10E845C1E7A242, 0x65DDC6BFFA9DD234, 0x1DC0C2B529AC9814, 0x000000000000654B},
    {0x77B9D403E01B173C, 0x221A8B0AAA5E19E6, 0x9E18EE5F65DEEC01, 0x00000000000005A0},
    {0xD06818A1E35FBDDA, 0x7B0EDEE59D2D5FAD, 0xD26D1A05055C9328, 0x000000000000004B},
    {0xE405346E7E91964A, 0x395A57F1E17577FB, 0xCA8574804044A0F5, 0x0000000000000003},
    {0x90F40EAFEDA568AE, 0xDE28DF9DCDC8A430, 0x2E371DEDB9EAE317, 0x0000000000000000},
    {0xEF50E96516703EF0, 0x8A19216FE671D8EA, 0x0219C72DB6FF0A52, 0x0000000000000000},
    {0x84D6FF0465264584, 0xD97B8704DD7F6279, 0x001761B413163819, 0x0000000000000000},
    {0x10339FF58436ED90, 0xBE6525A033E54EC5, 0x0000F96780CB97AB, 0x0000000000000000},
    {0x85C49FFF94A60980, 0xD46A722520CBBB78, 0x000009F9E66E8B2F, 0x0000000000000000},
    {0x052519D89968D8FB, 0x39668E3C8142E9AC, 0x000000623A17F1A9, 0x0000000000000000},
    {0x84EE6940E93CC5AA, 0x99D464153431E2BA, 0x00000003A356385B, 0x0000000000000000},
    {0xA951A8549A9D9958, 0x6A10BA6E78B8A386, 0x000000002143144C, 0x0000000000000000},
    {0x66F1291D666F5D90, 0xB4358AD7ABE30E77, 0x0000000001259F98, 0x0000000000000000},
    {0x614C4E2BA58C3EDA, 0x2823EB0730656F6A, 0x000000000009C996, 0x0000000000000000},
    {0x1BE9AFF0E44ED8BC, 0x4B9E0FD6F10B87B9, 0x00000000000050D3, 0x0000000000000000},
    {0xC8DF4D7F872276C5, 0x9A5CF07EB7885C3D, 0x0000000000000286, 0x0000000000000000},
    {0x2CDFFA974227D50D, 0x981254DD0D51B538, 0x0000000000000013, 0x0000000000000000},
    {0xC515A57CEB5B8644, 0x9388118E07EBD09F, 0x0000000000000000, 0x0000000000000000},
    {0x0CF1FD69F8188ECE, 0x04371671C5B647CA, 0x0000000000000000, 0x0000000000000000},
    {0x2B06B8D12A7275BE, 0x001DF983290C2CA9, 0x0000000000000000, 0x0000000000000000},
    {0xD7A63C58AE1EC4E9, 0x0000CF6468E4A742, 0x0000000000000000, 0x0000000000000000},
    {0xEABA44F4DC293B13, 0x000005752B2E7030, 0x0000000000000000, 0x0000000000000000},
    {0x759BC02088ED5D69, 0x00000023D3289349, 0x0000000000000000, 0x0000000000000000},
    {0x09571800D0392255, 0x00000000E5476A15, 0x0000000000000000, 0x0000000000000000},
    {0xE7409031F8973F46, 0x0000000005979870, 0x0000000000000000, 0x0000000000000000},
    {0x4EA61BD06D89B244, 0x00000000002215EA, 0x0000000000000000, 0x0000000000000000},
    {0xA292BF28916E5D72, 0x000000000000CAED, 0x0000000000000000, 0x0000000000000000},
    {0xAC6C0FFB1A93F67C, 0x000000000000049C, 0x0000000000000000, 0x0000000000000000},
    {0x3CB8722206478E02, 0x000000000000001A, 0x0000000000000000, 0x0000000000000000},
    {0x9204027B2CA88316, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
    {0x031B51C1424FD736, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
    {0x001091B406B6FF26, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
    {0x00005690BC37FAC2, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
    {0x000001BB36F6E12C, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
    {0x00000008B0C395FB, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
    {0x000000002AC8AF31, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
    {0x0000000000CEA788, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
    {0x000000000003D3B1, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
    {0x00000000000011D0, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
    {0x0000000000000051, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
    {0x0000000000000001, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
    {0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
    {0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
};

constexpr uint64_t TopBit = uint64_t{1} << 63;
constexpr ExtendedBits DefaultNaN{0xFFFF, 0xC000000000000000};

// A fixed-point number of L limbs, least significant first, standing for
// W / 2^(64L - 1): values in [0, 2).
template <int L>
struct Fix {
  uint64_t W[L];
};

template <int L>
Fix<L> FromTable(const Limbs4& t) {
  Fix<L> f{};
  for (int i = 0; i < L; ++i) f.W[i] = t[4 - L + i];
  return f;
}

// a * b, truncated.
template <int L>
Fix<L> Mul(const Fix<L>& a, const Fix<L>& b) {
  uint64_t p[2 * L] = {};
  for (int i = 0; i < L; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < L; ++j) {
      const wide::U128 t = wide::Mul64(a.W[i], b.W[j]);
      uint64_t c1 = 0, c2 = 0;
      const uint64_t s = wide::AddCarry(p[i + j], t.Lo, 0, c1);
      p[i + j] = wide::AddCarry(s, carry, 0, c2);
      carry = t.Hi + c1 + c2;  // cannot overflow: the high word of a product is at most 2^64 - 2
    }
    p[i + L] = carry;
  }
  // Shift the product right by 64L - 1 bits.
  Fix<L> r{};
  for (int i = 0; i < L; ++i) r.W[i] = (p[L + i] << 1) | (p[L + i - 1] >> 63);
  return r;
}

// The same on two limbs, written out: the first pass spends its time here.
template <>
Fix<2> Mul(const Fix<2>& a, const Fix<2>& b) {
  const wide::U128 ll = wide::Mul64(a.W[0], b.W[0]);
  const wide::U128 lh = wide::Mul64(a.W[0], b.W[1]);
  const wide::U128 hl = wide::Mul64(a.W[1], b.W[0]);
  const wide::U128 hh = wide::Mul64(a.W[1], b.W[1]);
  uint64_t c1 = 0, c2 = 0, d1 = 0, d2 = 0, d3 = 0;
  uint64_t p1 = wide::AddCarry(ll.Hi, lh.Lo, 0, c1);
  p1 = wide::AddCarry(p1, hl.Lo, 0, c2);
  uint64_t p2 = wide::AddCarry(hh.Lo, lh.Hi, 0, d1);
  p2 = wide::AddCarry(p2, hl.Hi, 0, d2);
  p2 = wide::AddCarry(p2, c1 + c2, 0, d3);
  const uint64_t p3 = hh.Hi + d1 + d2 + d3;
  return {{(p2 << 1) | (p1 >> 63), (p3 << 1) | (p2 >> 63)}};
}

template <int L>
Fix<L> Sub(const Fix<L>& a, const Fix<L>& b) {
  Fix<L> r{};
  uint64_t borrow = 0;
  for (int i = 0; i < L; ++i) r.W[i] = wide::SubBorrow(a.W[i], b.W[i], borrow, borrow);
  return r;
}

template <int L>
Fix<L> ShiftRight(const Fix<L>& a, int n) {
  Fix<L> r{};
  const int limbs = n / 64, bits = n % 64;
  for (int i = 0; i + limbs < L; ++i) {
    uint64_t v = a.W[i + limbs] >> bits;
    if (bits != 0 && i + limbs + 1 < L) v |= a.W[i + limbs + 1] << (64 - bits);
    r.W[i] = v;
  }
  return r;
}

template <int L>
int LeadingZeros(const Fix<L>& a) {
  for (int i = L - 1; i >= 0; --i) {
    if (a.W[i] != 0) return (L - 1 - i) * 64 + std::countl_zero(a.W[i]);
  }
  return 64 * L;
}

template <int L>
Fix<L> ShiftLeft(const Fix<L>& a, int n) {
  Fix<L> r{};
  const int limbs = n / 64, bits = n % 64;
  for (int i = L - 1; i - limbs >= 0; --i) {
    uint64_t v = a.W[i - limbs] << bits;
    if (bits != 0 && i - limbs - 1 >= 0) v |= a.W[i - limbs - 1] >> (64 - bits);
    r.W[i] = v;
  }
  return r;
}

// A value Mantissa * 2^Exponent with Mantissa in [1/2, 1) (or zero).
template <int L>
struct Scaled {
  Fix<L> Mantissa;
  int Exponent;
};

template <int L>
Scaled<L> Normalize(const Fix<L>& a, int exponent) {
  // In [1/2, 1) the top bit of the top limb is clear and the next one set.
  const int zeros = LeadingZeros(a);
  if (zeros == 64 * L) return {a, exponent};
  return {ShiftLeft(a, zeros - 1), exponent - (zeros - 1)};
}

// The reduced argument: |x| = N * pi/2 + r with |r| <= pi/4.
template <int L>
struct Reduced {
  Scaled<L> R;        // |r|
  bool Negative;      // r < 0
  unsigned Quadrant;  // N mod 4
  bool Exact;         // false when r lost too many bits to cancellation for this pass
};

// Limbs of 2/pi a pass multiplies the argument with: the first pass keeps 256
// bits, enough unless the argument lies very close to a multiple of pi/2.
template <int L>
constexpr int WindowLimbs = L == 2 ? 4 : 10;

// 64K bits of 2/pi starting with bit `first` (bit 1 has weight 1/2), least
// significant limb first.
template <int K>
void TwoOverPiWindow(int first, uint64_t (&w)[K]) {
  const int word = (first - 1) / 64, shift = (first - 1) % 64;
  for (int i = 0; i < K; ++i) {
    const int k = word + K - 1 - i;  // the most significant limb comes from the lowest index
    uint64_t v = TwoOverPi[k] << shift;
    if (shift != 0) v |= TwoOverPi[k + 1] >> (64 - shift);
    w[i] = v;
  }
}

// m * 2^e2 with m having its top bit set.
template <int L>
Reduced<L> Reduce(uint64_t m, int e2) {
  constexpr int K = WindowLimbs<L>;
  constexpr int Bits = 64 * (K + 1);
  Reduced<L> out{};
  out.Exact = true;
  if (e2 < -64) {
    // |x| < 1/2: no reduction. m / 2^64 is in [1/2, 1).
    Fix<L> f{};
    f.W[L - 1] = m >> 1;
    f.W[L - 2] = m << 63;
    out.R = {f, e2 + 64};
    return out;
  }
  // Bits of 2/pi of weight 2^-i with e2 - i >= 2 only add multiples of 4.
  const int first = e2 - 1 > 1 ? e2 - 1 : 1;
  uint64_t window[K];
  TwoOverPiWindow<K>(first, window);
  // P = m * window; its binary point lies q bits above its lowest bit.
  uint64_t p[K + 1] = {};
  uint64_t carry = 0;
  for (int i = 0; i < K; ++i) {
    const wide::U128 t = wide::Mul64(m, window[i]);
    uint64_t c = 0;
    p[i] = wide::AddCarry(t.Lo, carry, 0, c);
    carry = t.Hi + c;
  }
  p[K] = carry;
  const int q = first + 64 * K - 1 - e2;  // 64K - 2 <= q <= 64K + 64
  auto bit = [&](int k) { return k < Bits ? static_cast<unsigned>((p[k / 64] >> (k % 64)) & 1u) : 0u; };
  out.Quadrant = bit(q) | (bit(q + 1) << 1);
  // The fraction: bits q-1 .. 0 as a number below 1. Past one half, count one
  // more quadrant and take the distance to it.
  const bool upper = bit(q - 1) != 0;
  uint64_t frac[K + 1] = {};
  // Shift p left by (Bits - q) so that bit q-1 lands on the top bit.
  const int s = Bits - q;
  for (int i = K; i >= 0; --i) {
    uint64_t v = 0;
    const int src = i * 64 - s;  // lowest source bit of this destination limb
    const int sl = src < 0 ? -1 : src / 64;
    const int sb = ((src % 64) + 64) % 64;
    if (src >= 0) {
      v = p[sl] >> sb;
      if (sb != 0 && sl + 1 < K + 1) v |= p[sl + 1] << (64 - sb);
    } else if (src > -64) {
      v = p[0] << (-src);
    }
    frac[i] = v;
  }
  // frac[K]'s top bit is the half bit; the integer bits went past limb K.
  if (upper) {
    out.Quadrant = (out.Quadrant + 1) & 3u;
    out.Negative = true;
    uint64_t borrow = 0;
    for (int i = 0; i <= K; ++i) frac[i] = wide::SubBorrow(0, frac[i], borrow, borrow);
  }
  // frac / 2^Bits is the fraction f in [0, 1/2]; take its top 64L bits.
  int zeros = 0;
  int top = K;
  while (top >= 0 && frac[top] == 0) {
    --top;
    zeros += 64;
  }
  if (top < 0) return out;  // cannot happen for a finite argument: pi/2 is irrational
  zeros += std::countl_zero(frac[top]);
  // The window's missing bits of 2/pi leave f wrong by less than 2^(64 - q);
  // relative to f >= 2^-(zeros + 1) that must stay below the pass's precision.
  if (zeros > q - 64 - (64 * L + 2)) out.Exact = false;
  // Normalised f = g * 2^-(zeros), g in [1/2, 1).
  uint64_t g[K + 1] = {};
  {
    const int limbs = zeros / 64, bits = zeros % 64;
    for (int i = K; i - limbs >= 0; --i) {
      uint64_t v = frac[i - limbs] << bits;
      if (bits != 0 && i - limbs - 1 >= 0) v |= frac[i - limbs - 1] >> (64 - bits);
      g[i] = v;
    }
  }
  // g as Fix<L> in [1/2, 1): top bit of Fix must stay clear, so shift by one.
  Fix<L> gf{};
  for (int i = 0; i < L; ++i) gf.W[i] = (g[K + 1 - L + i] >> 1) | (i + 1 < L ? g[K + 2 - L + i] << 63 : 0);
  // r = f * pi/2 = g * (pi/4) * 2^(1 - zeros).
  const Fix<L> product = Mul(gf, FromTable<L>(QuarterPi));
  out.R = Normalize(product, 1 - zeros);
  return out;
}

// sin r / r and cos r from z = r^2, by Horner's rule on the Taylor series.
template <int L>
constexpr int Terms = L == 2 ? 17 : 30;  // z^(Terms-1) / (2 Terms - 1)! is below 2^-(64L)

// floor(2^shift / k!) for 128 < shift < 192.
uint64_t ScaledInverseFactorial(int k, int shift) {
  const int n = 255 - shift, limb = n / 64, bit = n % 64;
  return (InverseFactorial[k][limb] >> bit) | (InverseFactorial[k][limb + 1] << (64 - bit));
}

// The top of the series on one word: Horner's rule from factorial index high
// down to low, at scale 2^shift. These terms are below 2^-56 and their error
// is multiplied by z^9 or less on the way down, so one word suffices.
uint64_t Tail(uint64_t z, int low, int high, int shift) {
  uint64_t u = ScaledInverseFactorial(high, shift);
  for (int k = high - 2; k >= low; k -= 2) {
    const wide::U128 p = wide::Mul64(z, u);
    u = ScaledInverseFactorial(k, shift) - ((p.Hi << 1) | (p.Lo >> 63));
  }
  return u;
}

// Horner's rule on the series with factorial indices low + 2j (low 0 for the
// cosine, 1 for sin r / r).
template <int L>
Fix<L> Series(const Fix<L>& z, int low) {
  const int high = 2 * Terms<L> - 2 + low;
  Fix<L> t{};
  int k = high;
  if constexpr (L == 2) {
    // From factorial index 19 or 20 upward on one word (scale 2^120 or 2^124).
    const int split = low == 0 ? 20 : 19;
    const int shift = low == 0 ? 124 : 120;
    const uint64_t u = Tail(z.W[1], split, high, shift);
    t.W[1] = u >> (shift - 63);
    t.W[0] = u << (127 - shift);
    k = split - 2;
  } else {
    t = FromTable<L>(InverseFactorial[high]);
    k = high - 2;
  }
  for (; k >= low; k -= 2) t = Sub(FromTable<L>(InverseFactorial[k]), Mul(z, t));
  return t;
}

template <int L>
Fix<L> SinOverR(const Fix<L>& z) {
  return Series(z, 1);
}

template <int L>
Fix<L> CosOf(const Fix<L>& z) {
  return Series(z, 0);
}

// The result before rounding, and whether the rounding is certain.
struct Candidate {
  ExtendedBits Bits;
  bool Certain;
};

// Rounds value (a Fix in [0, 2) times 2^exponent, not zero) to 64 bits.
template <int L>
Candidate Round(const Fix<L>& value, int exponent, bool negative, uint64_t margin) {
  const int zeros = LeadingZeros(value);
  const Fix<L> n = ShiftLeft(value, zeros);
  // n's top bit has weight 2^(exponent - zeros).
  uint64_t mant = n.W[L - 1];
  const uint64_t rest = n.W[L - 2];
  int biased = exponent - zeros + 16383;
  const uint64_t distance = rest >= TopBit ? rest - TopBit : TopBit - rest;
  const bool certain = distance > margin;
  if (rest >= TopBit) {
    ++mant;
    if (mant == 0) {
      mant = TopBit;
      ++biased;
    }
  }
  return {{static_cast<uint16_t>((negative ? 0x8000 : 0) | biased), mant}, certain};
}

// One pass on L limbs. cosine selects the function.
template <int L>
Candidate Evaluate(uint64_t m, int e2, bool negativeArgument, bool cosine, uint64_t margin) {
  const Reduced<L> red = Reduce<L>(m, e2);
  if (!red.Exact) return {{}, false};
  const Scaled<L>& r = red.R;
  // z = r^2: the mantissa squared, scaled by 2^(2 exponent) with exponent <= 0.
  Fix<L> z = Mul(r.Mantissa, r.Mantissa);
  const int down = -2 * r.Exponent;
  z = down >= 64 * L ? Fix<L>{} : ShiftRight(z, down);
  // Which of sin r and cos r, and the sign, per quadrant.
  unsigned quadrant = red.Quadrant;
  if (cosine) quadrant = (quadrant + 1) & 3u;  // cos x = sin(x + pi/2)
  const bool useCos = (quadrant & 1u) != 0;
  bool negative = (quadrant & 2u) != 0;
  if (!cosine && negativeArgument) negative = !negative;
  if (useCos) return Round(CosOf(z), 0, negative, margin);
  if (red.Negative) negative = !negative;
  return Round(Mul(r.Mantissa, SinOverR(z)), r.Exponent, negative, margin);
}

ExtendedBits CosOrSin(ExtendedBits x, bool cosine) {
  const bool negative = (x.SignExponent & 0x8000) != 0;
  const int biased = x.SignExponent & 0x7FFF;
  const ExtendedBits one{0x3FFF, TopBit};
  // Unnormals, pseudo-NaN and pseudo-infinities are invalid operands.
  if (biased != 0 && (x.Significand & TopBit) == 0) return DefaultNaN;
  if (biased == 0x7FFF) {
    if ((x.Significand << 1) == 0) return DefaultNaN;
    return {x.SignExponent, x.Significand | (TopBit >> 1)};
  }
  // Below 2^-32 sin x rounds to x and cos x to 1; zeros and subnormals too.
  if (biased < 16383 - 32) {
    if (cosine) return one;
    // A pseudo-denormal (leading bit set, exponent 0) comes back normal.
    if (biased == 0 && (x.Significand & TopBit) != 0) return {static_cast<uint16_t>(x.SignExponent | 1), x.Significand};
    return x;
  }
  const int e2 = biased - 16383 - 63;
  const Candidate first = Evaluate<2>(x.Significand, e2, negative, cosine, uint64_t{1} << 16);
  if (first.Certain) return first.Bits;
  return Evaluate<4>(x.Significand, e2, negative, cosine, 1).Bits;
}

}  // namespace

ExtendedBits CosBits(ExtendedBits x) { return CosOrSin(x, true); }
ExtendedBits SinBits(ExtendedBits x) { return CosOrSin(x, false); }

namespace detail {
ExtendedBits CosSinSecondPass(ExtendedBits x, bool cosine) {
  const int biased = x.SignExponent & 0x7FFF;
  if (biased == 0x7FFF || biased < 16383 - 32 || (x.Significand & TopBit) == 0) return CosOrSin(x, cosine);
  return Evaluate<4>(x.Significand, biased - 16383 - 63, (x.SignExponent & 0x8000) != 0, cosine, 1).Bits;
}
}  // namespace detail

}  // namespace worldplot
