// Record layouts of the BBS data files, byte for byte. Every struct is packed,
// little-endian (the host is asserted to be), and checked for its size and the
// offset of every field. Bytes the system does not interpret are kept in
// reserved arrays so that records can be carried unchanged.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the data files are little-endian and read by plain copies");

#pragma pack(push, 1)

// ---- message base, release 5.0 ------------------------------------------------

// MCONF.DAT: one record per conference; the conference number is the record
// number from 1.
struct messconf {
  std::int16_t sec;       // security level of the conference
  std::int16_t netmail;   // flag: netmail conference
  std::int16_t del;       // used by the BBS only
  std::int16_t backup;    // flag: the packer keeps the previous files
  std::int16_t days;      // retention period in days, 0 = no age limit
  std::int16_t priv;      // flag: private messages allowed
  std::int16_t fido;      // flag: FidoNet-style conference
  std::int16_t alias;     // used by the BBS only
  std::int16_t postsec;   // security level for posting
  std::int16_t privmess;  // used by the BBS only
  char desc[41];          // description
  char network[41];       // network name
  std::int32_t highest;   // highest message number
  std::uint8_t dummy[150];
};

// Mnnnn.PTR: one header per message, in ascending message number.
struct messptr {
  char date[15];          // "MM/DD/YY..."
  char from[31];
  char to[31];
  char subject[41];
  std::int16_t echo;
  std::int16_t thread;    // later messages refer to this one via origin
  std::int16_t priv;
  std::int16_t deld;
  std::int16_t received;
  std::int16_t perm;
  std::int16_t fzone, fnet, fnode, fpoint;
  std::int16_t tzone, tnet, tnode, tpoint;
  std::int32_t offset;    // offset of the text record in Mnnnn.TXT
  std::int32_t number;
  std::int32_t origin;    // number of the message this one answers
  char attached[81];      // attached file, relative to MWORK; empty = none
};

// Mnnnn.IDX: one entry per message, in step with Mnnnn.PTR.
struct messidx {
  std::uint32_t fromcrc;  // name key of the sender
  std::uint32_t tocrc;    // name key of the recipient
  std::int32_t number;
  std::int32_t origin;
};

// Mnnnn.TXT: each text record starts with this header, then `length` bytes.
struct messtext {
  std::uint16_t length;   // data bytes that follow the method word (up to 39998)
  std::int16_t method;    // 0 plain, 1 LZSS
};
inline constexpr std::int16_t kTextPlain = 0;
inline constexpr std::int16_t kTextLzss = 1;

// Per user and conference, inside USERS.SUP.
struct messlmr {
  std::int16_t queue;     // used by the BBS only
  std::int16_t priv;      // used by the BBS only
  std::int32_t lmsgread;  // last message read
  std::int16_t waiting;   // messages waiting for the user
};

// ---- user files -----------------------------------------------------------------

// USERS.DAT: 256-byte records; the system reads only these fields, the rest
// belongs to the BBS and is carried unchanged.
struct userrec {
  char username[181];
  std::int32_t posted;    // messages sent
  std::uint8_t bbs1[15];
  char useralias[56];     // release 4.0 on
};

// USERS.IDX and ALIAS.IDX entries, sorted by namecrc as unsigned.
struct userindex {
  std::uint32_t namecrc;
  std::uint16_t usernum;  // USERS.DAT record number from 1
};

// ---- file areas ---------------------------------------------------------------

// FAREA.DAT, release 3.3 and 4.x.
struct farea_old {
  std::uint8_t bbs1[6];
  char name[203];         // area name, offset 6
  char listpath[303];     // DOS path of the area's file list, offset 209
};

// FAREA.DAT, release 5.0: the old record plus 768 bytes.
struct farea {
  std::uint8_t bbs1[6];
  char name[203];
  char listpath[303];
  std::uint8_t ext[768];
};

// ---- system files --------------------------------------------------------------

// SYSDAT1.DAT.
struct sysdat1 {
  char bbsname[41];
  char sysopname[41];
  char date[9];
  char archiver[4];
  std::int16_t set95, set97, set99, set101, set103, set105, set107, set109,
      set111, set113, set115, set117, set119;
  std::int32_t set121;
  std::int16_t set125, set127, set129, set131;
  char set133[16];
  std::int16_t set149, set151, set153, set155;
  std::int16_t aliases;        // non-zero: ALIAS.IDX is kept and searched
  std::int16_t set159, set161, set163, set165;
  std::int16_t version_major;  // data version, 5 and 0 for release 5.0
  std::int16_t version_minor;
  std::int16_t set171, set173, set175, set177, set179;
  std::uint8_t reserved[75];
};

// SYSDAT2.DAT.
struct sysdat2 {
  char maindir[81];       // main directory with a trailing backslash
  std::uint8_t reserved[175];
};

// NODE.DAT, one record per node.
struct noderec {
  char modeminit[81];
  char modemset[5];
  char date[9];
  std::int16_t set95;
  std::uint16_t maxbaud;  // offset 97
  std::int16_t comport;   // offset 99: 0 local, 1-4 COM1-COM4
  std::int16_t set101, set103, set105, set107, set109, set111, set113, set115,
      set117, set119, set121, set123, set125;
  std::uint8_t reserved[129];
};

// ---- older releases ------------------------------------------------------------

// MCONF.DAT of release 2.1.
struct omessconf {
  std::int16_t sec, netmail, del, backup, days, priv;
  char desc[41];
  char network[41];
  std::int32_t highest;
};

// MCONF.DAT of releases 3.0 to 3.3.
struct messconf30 {
  std::int16_t sec, netmail, del, backup, days, priv, fido;
  char desc[41];
  char network[41];
  std::int32_t highest;
};

// Mnnnn.PTR of release 2.1.
struct omessptr {
  char date[15];
  char from[31];
  char to[31];
  char subject[41];
  std::int16_t echo, thread, priv, deld, received;
  std::int32_t offset;
  std::int32_t number;
  std::int32_t origin;
};

// Mnnnn.PTR of releases 3.0 to 4.x: the 5.0 header without `attached`.
struct messptr30 {
  char date[15];
  char from[31];
  char to[31];
  char subject[41];
  std::int16_t echo, thread, priv, deld, received, perm;
  std::int16_t fzone, fnet, fnode, fpoint;
  std::int16_t tzone, tnet, tnode, tpoint;
  std::int32_t offset;
  std::int32_t number;
  std::int32_t origin;
};

#pragma pack(pop)

// Record sizes as the files define them.
inline constexpr std::size_t kMessConfSize = 256;
inline constexpr std::size_t kMessPtrSize = 239;
inline constexpr std::size_t kMessIdxSize = 16;
inline constexpr std::size_t kMessLmrSize = 10;
inline constexpr std::size_t kUserSize = 256;
inline constexpr std::size_t kUserIndexSize = 6;
inline constexpr std::size_t kFareaSize = 1280;
inline constexpr std::size_t kFareaOldSize = 512;
inline constexpr std::size_t kSysRecordSize = 256;
inline constexpr std::size_t kOMessConfSize = 98;
inline constexpr std::size_t kMessConf30Size = 100;
inline constexpr std::size_t kOMessPtrSize = 140;
inline constexpr std::size_t kMessPtr30Size = 158;

#define ORV_AT(type, field, off) static_assert(offsetof(type, field) == (off), #type "." #field)

static_assert(sizeof(messconf) == kMessConfSize);
ORV_AT(messconf, sec, 0); ORV_AT(messconf, netmail, 2); ORV_AT(messconf, del, 4);
ORV_AT(messconf, backup, 6); ORV_AT(messconf, days, 8); ORV_AT(messconf, priv, 10);
ORV_AT(messconf, fido, 12); ORV_AT(messconf, alias, 14); ORV_AT(messconf, postsec, 16);
ORV_AT(messconf, privmess, 18); ORV_AT(messconf, desc, 20); ORV_AT(messconf, network, 61);
ORV_AT(messconf, highest, 102); ORV_AT(messconf, dummy, 106);

static_assert(sizeof(messptr) == kMessPtrSize);
ORV_AT(messptr, date, 0); ORV_AT(messptr, from, 15); ORV_AT(messptr, to, 46);
ORV_AT(messptr, subject, 77); ORV_AT(messptr, echo, 118); ORV_AT(messptr, thread, 120);
ORV_AT(messptr, priv, 122); ORV_AT(messptr, deld, 124); ORV_AT(messptr, received, 126);
ORV_AT(messptr, perm, 128); ORV_AT(messptr, fzone, 130); ORV_AT(messptr, fnet, 132);
ORV_AT(messptr, fnode, 134); ORV_AT(messptr, fpoint, 136); ORV_AT(messptr, tzone, 138);
ORV_AT(messptr, tnet, 140); ORV_AT(messptr, tnode, 142); ORV_AT(messptr, tpoint, 144);
ORV_AT(messptr, offset, 146); ORV_AT(messptr, number, 150); ORV_AT(messptr, origin, 154);
ORV_AT(messptr, attached, 158);

static_assert(sizeof(messidx) == kMessIdxSize);
ORV_AT(messidx, fromcrc, 0); ORV_AT(messidx, tocrc, 4); ORV_AT(messidx, number, 8);
ORV_AT(messidx, origin, 12);

static_assert(sizeof(messtext) == 4);
ORV_AT(messtext, length, 0); ORV_AT(messtext, method, 2);

static_assert(sizeof(messlmr) == kMessLmrSize);
ORV_AT(messlmr, queue, 0); ORV_AT(messlmr, priv, 2); ORV_AT(messlmr, lmsgread, 4);
ORV_AT(messlmr, waiting, 8);

static_assert(sizeof(userrec) == kUserSize);
ORV_AT(userrec, username, 0); ORV_AT(userrec, posted, 181); ORV_AT(userrec, useralias, 200);

static_assert(sizeof(userindex) == kUserIndexSize);
ORV_AT(userindex, namecrc, 0); ORV_AT(userindex, usernum, 4);

static_assert(sizeof(farea_old) == kFareaOldSize);
ORV_AT(farea_old, name, 6); ORV_AT(farea_old, listpath, 209);
static_assert(sizeof(farea) == kFareaSize);
ORV_AT(farea, name, 6); ORV_AT(farea, listpath, 209); ORV_AT(farea, ext, 512);

static_assert(sizeof(sysdat1) == kSysRecordSize);
ORV_AT(sysdat1, bbsname, 0); ORV_AT(sysdat1, sysopname, 41); ORV_AT(sysdat1, date, 82);
ORV_AT(sysdat1, archiver, 91); ORV_AT(sysdat1, set95, 95); ORV_AT(sysdat1, set97, 97);
ORV_AT(sysdat1, set99, 99); ORV_AT(sysdat1, set101, 101); ORV_AT(sysdat1, set103, 103);
ORV_AT(sysdat1, set105, 105); ORV_AT(sysdat1, set107, 107); ORV_AT(sysdat1, set109, 109);
ORV_AT(sysdat1, set111, 111); ORV_AT(sysdat1, set113, 113); ORV_AT(sysdat1, set115, 115);
ORV_AT(sysdat1, set117, 117); ORV_AT(sysdat1, set119, 119); ORV_AT(sysdat1, set121, 121);
ORV_AT(sysdat1, set125, 125); ORV_AT(sysdat1, set127, 127); ORV_AT(sysdat1, set129, 129);
ORV_AT(sysdat1, set131, 131); ORV_AT(sysdat1, set133, 133); ORV_AT(sysdat1, set149, 149);
ORV_AT(sysdat1, set151, 151); ORV_AT(sysdat1, set153, 153); ORV_AT(sysdat1, set155, 155);
ORV_AT(sysdat1, aliases, 157); ORV_AT(sysdat1, set159, 159); ORV_AT(sysdat1, set161, 161);
ORV_AT(sysdat1, set163, 163); ORV_AT(sysdat1, set165, 165);
ORV_AT(sysdat1, version_major, 167); ORV_AT(sysdat1, version_minor, 169);
ORV_AT(sysdat1, set171, 171); ORV_AT(sysdat1, set173, 173); ORV_AT(sysdat1, set175, 175);
ORV_AT(sysdat1, set177, 177); ORV_AT(sysdat1, set179, 179); ORV_AT(sysdat1, reserved, 181);

static_assert(sizeof(sysdat2) == kSysRecordSize);
ORV_AT(sysdat2, maindir, 0); ORV_AT(sysdat2, reserved, 81);

static_assert(sizeof(noderec) == kSysRecordSize);
ORV_AT(noderec, modeminit, 0); ORV_AT(noderec, modemset, 81); ORV_AT(noderec, date, 86);
ORV_AT(noderec, set95, 95); ORV_AT(noderec, maxbaud, 97); ORV_AT(noderec, comport, 99);
ORV_AT(noderec, set101, 101); ORV_AT(noderec, set103, 103); ORV_AT(noderec, set105, 105);
ORV_AT(noderec, set107, 107); ORV_AT(noderec, set109, 109); ORV_AT(noderec, set111, 111);
ORV_AT(noderec, set113, 113); ORV_AT(noderec, set115, 115); ORV_AT(noderec, set117, 117);
ORV_AT(noderec, set119, 119); ORV_AT(noderec, set121, 121); ORV_AT(noderec, set123, 123);
ORV_AT(noderec, set125, 125); ORV_AT(noderec, reserved, 127);

static_assert(sizeof(omessconf) == kOMessConfSize);
ORV_AT(omessconf, sec, 0); ORV_AT(omessconf, netmail, 2); ORV_AT(omessconf, del, 4);
ORV_AT(omessconf, backup, 6); ORV_AT(omessconf, days, 8); ORV_AT(omessconf, priv, 10);
ORV_AT(omessconf, desc, 12); ORV_AT(omessconf, network, 53); ORV_AT(omessconf, highest, 94);

static_assert(sizeof(messconf30) == kMessConf30Size);
ORV_AT(messconf30, sec, 0); ORV_AT(messconf30, netmail, 2); ORV_AT(messconf30, del, 4);
ORV_AT(messconf30, backup, 6); ORV_AT(messconf30, days, 8); ORV_AT(messconf30, priv, 10);
ORV_AT(messconf30, fido, 12); ORV_AT(messconf30, desc, 14); ORV_AT(messconf30, network, 55);
ORV_AT(messconf30, highest, 96);

static_assert(sizeof(omessptr) == kOMessPtrSize);
ORV_AT(omessptr, date, 0); ORV_AT(omessptr, from, 15); ORV_AT(omessptr, to, 46);
ORV_AT(omessptr, subject, 77); ORV_AT(omessptr, echo, 118); ORV_AT(omessptr, thread, 120);
ORV_AT(omessptr, priv, 122); ORV_AT(omessptr, deld, 124); ORV_AT(omessptr, received, 126);
ORV_AT(omessptr, offset, 128); ORV_AT(omessptr, number, 132); ORV_AT(omessptr, origin, 136);

static_assert(sizeof(messptr30) == kMessPtr30Size);
ORV_AT(messptr30, date, 0); ORV_AT(messptr30, from, 15); ORV_AT(messptr30, to, 46);
ORV_AT(messptr30, subject, 77); ORV_AT(messptr30, echo, 118); ORV_AT(messptr30, thread, 120);
ORV_AT(messptr30, priv, 122); ORV_AT(messptr30, deld, 124); ORV_AT(messptr30, received, 126);
ORV_AT(messptr30, perm, 128); ORV_AT(messptr30, fzone, 130); ORV_AT(messptr30, fnet, 132);
ORV_AT(messptr30, fnode, 134); ORV_AT(messptr30, fpoint, 136); ORV_AT(messptr30, tzone, 138);
ORV_AT(messptr30, tnet, 140); ORV_AT(messptr30, tnode, 142); ORV_AT(messptr30, tpoint, 144);
ORV_AT(messptr30, offset, 146); ORV_AT(messptr30, number, 150); ORV_AT(messptr30, origin, 154);

#undef ORV_AT
