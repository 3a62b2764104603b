// A small compound-file writer for the self-check and the tests: version 3 with 512-byte
// sectors, small streams in the mini stream as readers expect, every storage's children in a
// chain of right siblings sorted the way the directory orders names.
#include <algorithm>
#include <map>

#include "engine/formats/ole/ole.h"
#include "engine/formats/ole/property_set.h"

namespace quietfile::engine::ole {

namespace {

// Builds compound files, and the property-set streams that can go inside them, wholly in memory.
// The property helpers nest: typed values are packed into a section, and sections are wrapped into
// a stream whose bytes the caller hands to write_compound under a path. There the paths become a
// tree of nodes, contents are split between mini and regular sectors, and every sector gets its
// number before a byte is written. Output must then follow the order in which the numbers were
// given out, because the allocation table and the header already point at those positions.
constexpr std::uint32_t FREE = 0xFFFFFFFF, END = 0xFFFFFFFE, FAT_SECTOR = 0xFFFFFFFD,
                        DIFAT_SECTOR = 0xFFFFFFFC, NONE = 0xFFFFFFFF;
constexpr std::size_t SECTOR = 512, MINI = 64, CUTOFF = 4096;

// One directory entry. Links are indexes into the node vector, which are also the entry numbers in
// the file. The data pointer borrows the caller's bytes. For a stream, start counts mini sectors
// below CUTOFF and regular sectors from CUTOFF up; END means no content.
struct Node {
    std::string name;
    EntryType type = EntryType::storage;
    const Bytes* data = nullptr;
    std::vector<std::size_t> children;
    std::uint32_t left = NONE, right = NONE, child = NONE, start = END;
};

// Length decides before spelling, so "b" sorts ahead of "aa"; case is ignored only between names
// of equal length.
bool name_less(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return ascii_lower(a) < ascii_lower(b);
}

std::size_t pad(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Offsets count from the section's own start, past the 8-byte head and 8 bytes per value. With two
// values the first lies at 24, and if it is 8 bytes long the second lies at 32. Values are joined
// without padding, so each must arrive already padded to 4 bytes.
void put_section(Bytes& out, const std::vector<std::pair<std::uint32_t, Bytes>>& values) {
    std::size_t head = 8 + 8 * values.size();
    std::size_t size = head;
    for (auto& v : values) size += v.second.size();
    put_le(out, size, 4);
    put_le(out, values.size(), 4);
    std::size_t at = head;
    for (auto& v : values) {
        put_le(out, v.first, 4);
        put_le(out, at, 4);
        at += v.second.size();
    }
    for (auto& v : values) put(out, v.second);
}

Bytes lpstr(std::string_view s) {
    Bytes b;
    put_le(b, 0x1E, 4);
    put_le(b, s.size() + 1, 4);
    put(b, s);
    // The stored length includes the terminator but not the padding: "Jane Roe" stores 9, and its
    // 17 bytes grow to 20.
    b.resize(pad(b.size() + 1, 4), 0);
    return b;
}

Bytes codepage() {
    Bytes b;
    put_le(b, 0x02, 4);
    put_le(b, 1252, 4);
    return b;
}

Bytes property_stream(const std::vector<std::pair<const std::uint8_t*, Bytes>>& sections) {
    Bytes out;
    put_le(out, 0xFFFE, 2);
    put_le(out, 0, 2);
    put_le(out, 0x00020006, 4);
    out.resize(out.size() + 16, 0);
    put_le(out, sections.size(), 4);
    // The header takes 28 bytes and each section's id and offset 20, so a lone section starts at
    // 48 and the first of two at 68.
    std::size_t at = 28 + 20 * sections.size();
    for (auto& s : sections) {
        put(out, ByteSpan(s.first, 16));
        put_le(out, at, 4);
        at += s.second.size();
    }
    for (auto& s : sections) put(out, s.second);
    return out;
}

}  // namespace

Bytes summary_stream(const std::vector<std::pair<std::uint32_t, std::string>>& strings,
                     std::uint64_t created_filetime) {
    std::vector<std::pair<std::uint32_t, Bytes>> values{{1, codepage()}};
    for (auto& [pid, s] : strings) values.emplace_back(pid, lpstr(s));
    // Zero means no creation time, and the property is then left out altogether.
    if (created_filetime) {
        Bytes t;
        put_le(t, 0x40, 4);
        put_le(t, created_filetime, 8);
        values.emplace_back(12, t);
    }
    Bytes section;
    put_section(section, values);
    return property_stream({{SUMMARY_ID, section}});
}

Bytes doc_summary_stream(const std::vector<std::pair<std::uint32_t, std::string>>& strings,
                         std::string_view custom_name, std::string_view custom_value) {
    std::vector<std::pair<std::uint32_t, Bytes>> values{{1, codepage()}};
    for (auto& [pid, s] : strings) values.emplace_back(pid, lpstr(s));
    Bytes section;
    put_section(section, values);
    if (custom_name.empty()) return property_stream({{DOC_SUMMARY_ID, section}});
    // The dictionary has no type field: it holds a count of one, then the id 2 with its name. That
    // id ties the name to the value stored as property 2 below.
    Bytes dictionary;
    put_le(dictionary, 1, 4);
    put_le(dictionary, 2, 4);
    put_le(dictionary, custom_name.size() + 1, 4);
    put(dictionary, custom_name);
    dictionary.resize(pad(dictionary.size() + 1, 4), 0);
    Bytes user;
    put_section(user, {{0, dictionary}, {1, codepage()}, {2, lpstr(custom_value)}});
    return property_stream({{DOC_SUMMARY_ID, section}, {USER_DEFINED_ID, user}});
}

// Paths use '/' between storages, which are created on first use. A path given twice reuses its
// node, and the later data wins.
Bytes write_compound(const std::vector<StreamSpec>& streams) {
    std::vector<Node> nodes(1);
    nodes[0].name = "Root Entry";
    nodes[0].type = EntryType::root;
    for (const StreamSpec& s : streams) {
        std::size_t parent = 0;
        std::string_view rest = s.path;
        while (true) {
            std::size_t slash = rest.find('/');
            std::string part(rest.substr(0, slash));
            auto it = std::find_if(nodes[parent].children.begin(), nodes[parent].children.end(),
                                   [&](std::size_t c) { return nodes[c].name == part; });
            std::size_t id;
            if (it != nodes[parent].children.end()) {
                id = *it;
            } else {
                id = nodes.size();
                Node n;
                n.name = part;
                nodes.push_back(n);
                // The parent is indexed afresh because push_back may have moved the nodes.
                nodes[parent].children.push_back(id);
            }
            if (slash == std::string_view::npos) {
                nodes[id].type = EntryType::stream;
                nodes[id].data = &s.data;
                break;
            }
            parent = id;
            rest = rest.substr(slash + 1);
        }
    }
    for (Node& n : nodes) {
        // Only the index lists are sorted; the nodes stay put, so their entry numbers hold.
        std::sort(n.children.begin(), n.children.end(),
                  [&](std::size_t a, std::size_t b) { return name_less(nodes[a].name, nodes[b].name); });
        for (std::size_t i = 0; i < n.children.size(); ++i)
            if (i + 1 < n.children.size()) nodes[n.children[i]].right = std::uint32_t(n.children[i + 1]);
        if (!n.children.empty()) n.child = std::uint32_t(n.children[0]);
    }

    Bytes mini;
    std::vector<std::uint32_t> minifat;
    std::vector<std::size_t> large;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Node& n = nodes[i];
        if (n.type != EntryType::stream || n.data->empty()) continue;
        if (n.data->size() >= CUTOFF) {
            large.push_back(i);
            continue;
        }
        // The mini stream is padded after each addition, so this division is exact and matches the
        // next free minifat slot. A 600-byte stream takes 10 mini sectors, or 640 bytes.
        n.start = std::uint32_t(mini.size() / MINI);
        std::size_t count = pad(n.data->size(), MINI) / MINI;
        for (std::size_t k = 0; k < count; ++k)
            minifat.push_back(k + 1 < count ? std::uint32_t(n.start + k + 1) : END);
        put(mini, *n.data);
        mini.resize(pad(mini.size(), MINI), 0);
    }
    std::size_t dir_sectors = pad(nodes.size(), 4) / 4;
    std::size_t minifat_sectors = pad(minifat.size() * 4, SECTOR) / SECTOR;
    std::size_t mini_sectors = pad(mini.size(), SECTOR) / SECTOR;
    std::size_t data_sectors = dir_sectors + minifat_sectors + mini_sectors;
    for (std::size_t i : large) data_sectors += pad(nodes[i].data->size(), SECTOR) / SECTOR;
    // The header lists 109 allocation-table sectors; larger files chain the rest in DIFAT sectors.
    std::size_t fat_sectors = 1, difat_sectors = 0;
    // The table must also cover its own sectors and the DIFAT's, so it grows until everything
    // fits: 127 data sectors need one table sector, 128 need two.
    while (true) {
        difat_sectors = fat_sectors > 109 ? (fat_sectors - 109 + 126) / 127 : 0;
        if (fat_sectors * (SECTOR / 4) >= fat_sectors + difat_sectors + data_sectors) break;
        ++fat_sectors;
    }

    std::vector<std::uint32_t> fat(fat_sectors * (SECTOR / 4), FREE);
    std::uint32_t next = 0;
    // Claims the next count sectors as one chain and returns its first, or END for an empty run.
    // The order of these calls fixes the file's layout.
    auto run = [&](std::size_t count) {
        std::uint32_t first = next;
        for (std::size_t k = 0; k < count; ++k, ++next) fat[next] = k + 1 < count ? next + 1 : END;
        return count ? first : END;
    };
    for (std::size_t k = 0; k < fat_sectors; ++k) fat[next++] = FAT_SECTOR;
    for (std::size_t k = 0; k < difat_sectors; ++k) fat[next++] = DIFAT_SECTOR;
    std::uint32_t dir_start = run(dir_sectors);
    std::uint32_t minifat_start = run(minifat_sectors);
    // The root entry's start and size describe the mini stream, which holds all the small streams.
    nodes[0].start = run(mini_sectors);
    for (std::size_t i : large) nodes[i].start = run(pad(nodes[i].data->size(), SECTOR) / SECTOR);

    Bytes out;
    put(out, ByteSpan(SIGNATURE, 8));
    out.resize(24, 0);
    put_le(out, 0x3E, 2);
    put_le(out, 3, 2);
    put_le(out, 0xFFFE, 2);
    put_le(out, 9, 2);
    put_le(out, 6, 2);
    out.resize(40, 0);
    put_le(out, 0, 4);
    put_le(out, fat_sectors, 4);
    put_le(out, dir_start, 4);
    put_le(out, 0, 4);
    put_le(out, CUTOFF, 4);
    put_le(out, minifat_start, 4);
    put_le(out, minifat_sectors, 4);
    // Table sectors occupy numbers 0 to fat_sectors - 1, so the first DIFAT sector is number
    // fat_sectors.
    put_le(out, difat_sectors ? fat_sectors : END, 4);
    put_le(out, difat_sectors, 4);
    // These 109 entries bring the header to exactly 512 bytes, so sector k begins at 512 * (k +
    // 1).
    for (std::size_t k = 0; k < 109; ++k) put_le(out, k < fat_sectors ? k : FREE, 4);
    for (std::uint32_t v : fat) put_le(out, v, 4);
    for (std::size_t d = 0; d < difat_sectors; ++d) {
        for (std::size_t k = 0; k < 127; ++k) {
            std::size_t listed = 109 + d * 127 + k;
            put_le(out, listed < fat_sectors ? listed : FREE, 4);
        }
        // The last of the 128 slots links to the next DIFAT sector.
        put_le(out, d + 1 < difat_sectors ? fat_sectors + d + 1 : END, 4);
    }
    for (const Node& n : nodes) {
        Bytes rec(128, 0);
        // Each name byte becomes one 16-bit unit, cut at 31 to leave room for the terminator. The
        // length field counts bytes with the terminator: "Root Entry" gives 22.
        for (std::size_t c = 0; c < n.name.size() && c < 31; ++c) rec[2 * c] = std::uint8_t(n.name[c]);
        put16_at(rec, 64, std::uint16_t((std::min<std::size_t>(n.name.size(), 31) + 1) * 2), true);
        rec[66] = std::uint8_t(n.type);
        rec[67] = 1;
        put32_at(rec, 68, n.left, true);
        put32_at(rec, 72, n.right, true);
        put32_at(rec, 76, n.child, true);
        std::uint64_t size = n.type == EntryType::root ? mini.size() : n.data ? n.data->size() : 0;
        put32_at(rec, 116, n.type == EntryType::storage ? 0 : n.start, true);
        put32_at(rec, 120, std::uint32_t(size), true);
        put(out, rec);
    }
    // Fills the last directory sector with unused entries. Their links must be NONE, since 0 would
    // name the root.
    for (std::size_t k = nodes.size(); k < dir_sectors * 4; ++k) {
        Bytes rec(128, 0);
        put32_at(rec, 68, NONE, true);
        put32_at(rec, 72, NONE, true);
        put32_at(rec, 76, NONE, true);
        put(out, rec);
    }
    for (std::uint32_t v : minifat) put_le(out, v, 4);
    // Padding with 0xFF makes the leftover minifat slots read as FREE.
    out.resize(pad(out.size(), SECTOR), 0xFF);
    put(out, mini);
    out.resize(pad(out.size(), SECTOR), 0);
    for (std::size_t i : large) {
        put(out, *nodes[i].data);
        out.resize(pad(out.size(), SECTOR), 0);
    }
    return out;
}

}  // namespace quietfile::engine::ole
