/*
 * Compiles a CORBA type code into a flat vector of nodes and then checks whole CDR payloads
 * against it without decoding them. add recurses through the type code and pushes each child
 * before its parent, so every child index is lower than its parent's and the root ends up last.
 * settleLayout then gives fixed-layout nodes a table of byte counts per start offset modulo 8, so
 * the Reader can skip them in one step instead of walking them. fromTypeCode turns any failure
 * into an empty, unsupported shape. matches runs a bounds-checked Reader from the root and also
 * requires every byte to be used.
 */
#include "rtc/cdr_shape.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace rtc {

namespace {
// Generated types nest a few levels; a deeper type code is a recursive one.
constexpr int kMaxDepth = 32;

// Thrown for kinds outside add's switch and for nesting beyond kMaxDepth; only fromTypeCode
// catches it.
class Unsupported : public std::runtime_error {
  public:
    Unsupported() : std::runtime_error("unsupported type code") {}
};
}  // namespace

// Returns the index of the node built for tc. An alias gets no node of its own and yields its
// content's index.
std::size_t CdrShape::add(CORBA::TypeCode_ptr tc, int depth) {
    // A type code nested deeper than kMaxDepth, such as a recursive struct, throws here instead of
    // recursing without end.
    if (depth > kMaxDepth) {
        throw Unsupported();
    }
    Node node{};
    node.minSize = 1;
    switch (tc->kind()) {
        case CORBA::tk_alias: {
            CORBA::TypeCode_var content = tc->content_type();
            return add(content.in(), depth + 1);
        }
        case CORBA::tk_octet:
        case CORBA::tk_char:
            node.kind = Kind::Primitive;
            node.size = node.minSize = 1;
            break;
        case CORBA::tk_boolean:
            node.kind = Kind::Boolean;
            node.size = node.minSize = 1;
            break;
        case CORBA::tk_short:
        case CORBA::tk_ushort:
            node.kind = Kind::Primitive;
            node.size = node.minSize = 2;
            break;
        case CORBA::tk_long:
        case CORBA::tk_ulong:
        case CORBA::tk_float:
            node.kind = Kind::Primitive;
            node.size = node.minSize = 4;
            break;
        case CORBA::tk_longlong:
        case CORBA::tk_ulonglong:
        case CORBA::tk_double:
            node.kind = Kind::Primitive;
            node.size = node.minSize = 8;
            break;
        case CORBA::tk_enum:
            node.kind = Kind::Enum;
            node.size = node.minSize = 4;
            // The member count bounds the enumerator values; the Reader rejects any value at or
            // above it.
            node.count = tc->member_count();
            break;
        case CORBA::tk_string:
            node.kind = Kind::String;
            // length() is the string's bound, or 0 for an unbounded string.
            node.count = tc->length();
            node.minSize = 5;  // length and the NUL
            break;
        case CORBA::tk_sequence:
        case CORBA::tk_array: {
            node.kind = tc->kind() == CORBA::tk_sequence ? Kind::Sequence : Kind::Array;
            node.count = tc->length();
            CORBA::TypeCode_var content = tc->content_type();
            // The element is added first, so its minSize is already in nodes_ when the line below
            // reads it.
            const std::size_t element = add(content.in(), depth + 1);
            node.children.push_back(element);
            // A sequence needs at least its 4-byte length. An array needs count times its
            // element's minSize, at least 1: for example, 3 shorts give 3 * 2 = 6, and a
            // zero-length array gives 1.
            node.minSize = node.kind == Kind::Sequence
                               ? 4
                               : std::max<std::uint64_t>(1, node.count * nodes_[element].minSize);
            break;
        }
        case CORBA::tk_struct:
        case CORBA::tk_except: {
            node.kind = Kind::Struct;
            node.minSize = 0;
            for (CORBA::ULong i = 0; i < tc->member_count(); ++i) {
                CORBA::TypeCode_var member = tc->member_type(i);
                const std::size_t child = add(member.in(), depth + 1);
                node.children.push_back(child);
                // Members' minimums are summed without padding, so the result is a lower bound:
                // struct {long; octet} gives 4 + 1 = 5.
                node.minSize += nodes_[child].minSize;
            }
            // A struct without members still counts as 1 byte, so the count * minSize check in
            // elements keeps growing with the count.
            node.minSize = std::max<std::uint64_t>(node.minSize, 1);
            break;
        }
        default:
            throw Unsupported();
    }
    // Reads the children's entries in nodes_, which are already in place; this node itself is
    // pushed only after this call.
    settleLayout(node);
    nodes_.push_back(std::move(node));
    return nodes_.size() - 1;
}

// For plain nodes, fills plainSize[r] with the bytes taken from a start offset r modulo 8 up to
// the node's end, padding included. Kinds that need a value check (Boolean, Enum, String,
// Sequence) are never made plain.
void CdrShape::settleLayout(Node& node) const {
    // Longer arrays of structs are walked: their table would take as long to build.
    constexpr std::uint32_t kLongestPlainArray = 64;
    // The padding up to the next multiple of alignment: at 5 with alignment 4 it gives (4 - 1) % 4
    // = 3, and at 8 it gives 0.
    const auto padTo = [](std::uint32_t at, std::uint32_t alignment) {
        return (alignment - at % alignment) % alignment;
    };
    switch (node.kind) {
        case Kind::Primitive:
            // A long starting at residue 5 takes 3 bytes of padding plus 4 bytes, so plainSize[5]
            // = 7.
            for (std::uint32_t r = 0; r < 8; ++r)
                node.plainSize[r] = padTo(r, node.size) + node.size;
            node.plain = true;
            return;
        case Kind::Struct:
            // A struct is plain only when every member is plain.
            for (const std::size_t child : node.children)
                if (!nodes_[child].plain) return;
            for (std::uint32_t r = 0; r < 8; ++r) {
                std::uint64_t at = r;
                // Chains the members from offset r, each member starting at the residue the
                // previous one left. For struct {octet; long} from r = 0: the octet reaches 1,
                // then the long adds 3 + 4 to reach 8, so plainSize[0] = 8.
                for (const std::size_t child : node.children) at += nodes_[child].plainSize[at % 8];
                // A layout larger than 32 bits leaves the node not plain, so it is walked instead.
                if (at - r > UINT32_MAX) return;
                node.plainSize[r] = static_cast<std::uint32_t>(at - r);
            }
            node.plain = true;
            return;
        case Kind::Array: {
            const Node& element = nodes_[node.children.front()];
            if (!element.plain || node.count == 0) return;  // an empty array does not align
            // Arrays of non-primitive elements longer than kLongestPlainArray stay not plain and
            // are handled by elements.
            if (element.kind != Kind::Primitive && node.count > kLongestPlainArray) return;
            for (std::uint32_t r = 0; r < 8; ++r) {
                if (element.kind == Kind::Primitive) {
                    const std::uint64_t bytes =
                        padTo(r, element.size) + std::uint64_t{node.count} * element.size;
                    if (bytes > UINT32_MAX) return;
                    node.plainSize[r] = static_cast<std::uint32_t>(bytes);
                    continue;
                }
                std::uint64_t at = r;
                // Non-primitive elements are chained one at a time, as members are in a struct.
                for (std::uint32_t i = 0; i < node.count; ++i) at += element.plainSize[at % 8];
                if (at - r > UINT32_MAX) return;
                node.plainSize[r] = static_cast<std::uint32_t>(at - r);
            }
            node.plain = true;
            return;
        }
        default:
            return;
    }
}

// Both catch paths drop the partly built nodes; with supported_ false, matches returns false for
// every payload.
CdrShape CdrShape::fromTypeCode(CORBA::TypeCode_ptr tc) {
    CdrShape shape;
    try {
        shape.add(tc, 0);
    } catch (const Unsupported&) {
        shape.nodes_.clear();
        shape.supported_ = false;
    } catch (const CORBA::Exception&) {
        shape.nodes_.clear();
        shape.supported_ = false;
    }
    return shape;
}

// Walks one payload; every read is checked against the end before it happens.
class CdrShape::Reader {
  public:
    // swap_ is set when the payload's byte order differs from the host's, and only readULong uses
    // it.
    Reader(const std::vector<Node>& nodes, const std::uint8_t* data, std::size_t size, bool little)
        : nodes_(nodes), data_(data), size_(size), swap_(little != hostLittle()) {}

    // Checks the encoding of nodes_[index] at pos_ and advances pos_ past it; returns false at the
    // first violation.
    bool walk(std::size_t index) {
        const Node& n = nodes_[index];
        if (n.plain) return skipPlain(n);
        switch (n.kind) {
            case Kind::Primitive:
                return skip(n.size, n.size);
            case Kind::Boolean: {
                // A boolean byte must be 0 or 1.
                if (pos_ >= size_ || data_[pos_] > 1) {
                    return false;
                }
                ++pos_;
                return true;
            }
            case Kind::Enum: {
                std::uint32_t value = 0;
                // readULong aligns to 4 first, so the enum is read as an aligned 4-byte value.
                return readULong(value) && value < n.count;
            }
            case Kind::String: {
                std::uint32_t length = 0;
                // The length includes the NUL, so 0 is rejected. The length is checked against the
                // remaining bytes before the last byte is read. The bound excludes the NUL: with
                // bound 3, "abc" has length 4 and 3 > 3 fails, so it is accepted.
                if (!readULong(length) || length == 0 || length > size_ - pos_ ||
                    (n.count != 0 && length - 1 > n.count) || data_[pos_ + length - 1] != 0) {
                    return false;
                }
                pos_ += length;
                return true;
            }
            case Kind::Sequence: {
                std::uint32_t length = 0;
                // Only the bound is checked here; elements weighs the length against the bytes
                // left.
                if (!readULong(length) || (n.count != 0 && length > n.count)) {
                    return false;
                }
                return elements(n.children.front(), length);
            }
            case Kind::Array:
                return elements(n.children.front(), n.count);
            case Kind::Struct:
                for (std::size_t child : n.children) {
                    if (!walk(child)) {
                        return false;
                    }
                }
                return true;
        }
        return false;
    }

    bool atEnd() const { return pos_ == size_; }

  private:
    // On a little-endian host the low byte of probe is stored first.
    static bool hostLittle() {
        const std::uint16_t probe = 1;
        std::uint8_t first = 0;
        std::memcpy(&first, &probe, 1);
        return first == 1;
    }

    bool align(std::size_t alignment) {
        // Rounds pos_ up to a multiple of alignment counted from the payload's first byte: 5 with
        // alignment 4 gives 8.
        const std::size_t aligned = (pos_ + alignment - 1) / alignment * alignment;
        if (aligned > size_) {
            return false;
        }
        pos_ = aligned;
        return true;
    }

    bool skip(std::size_t alignment, std::uint64_t bytes) {
        // After a successful align pos_ is at most size_, so size_ - pos_ cannot wrap.
        if (!align(alignment) || bytes > size_ - pos_) {
            return false;
        }
        pos_ += static_cast<std::size_t>(bytes);
        return true;
    }

    // Every alignment and read inside a plain node succeeds exactly when its last byte does.
    bool skipPlain(const Node& n) {
        // The table is indexed by the start residue, which is valid because alignment counts from
        // byte 0.
        const std::size_t bytes = n.plainSize[pos_ % 8];
        if (bytes > size_ - pos_) {
            return false;
        }
        pos_ += bytes;
        return true;
    }

    bool readULong(std::uint32_t& value) {
        if (!align(4) || size_ - pos_ < 4) {
            return false;
        }
        std::uint8_t b[4];
        std::memcpy(b, data_ + pos_, 4);
        if (swap_) {
            std::swap(b[0], b[3]);
            std::swap(b[1], b[2]);
        }
        std::memcpy(&value, b, 4);
        pos_ += 4;
        return true;
    }

    // The length is weighed against the bytes left before any element is looked at, in 64
    // bits, so that a huge count costs nothing.
    bool elements(std::size_t index, std::uint64_t count) {
        const Node& element = nodes_[index];
        if (count == 0) {
            return true;
        }
        // For example, a sequence of 2^31 longs needs at least 2^33 bytes and is rejected here at
        // once.
        if (count * element.minSize > size_ - pos_) {
            return false;
        }
        if (element.kind == Kind::Primitive) {
            // Primitive runs are contiguous once the first is aligned.
            return skip(element.size, count * element.size);
        }
        // Each plain element is skipped separately, because its size depends on the residue it
        // starts at.
        if (element.plain) {
            for (std::uint64_t i = 0; i < count; ++i) {
                if (!skipPlain(element)) {
                    return false;
                }
            }
            return true;
        }
        // Other elements are walked one by one, each checking its own fields.
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!walk(index)) {
                return false;
            }
        }
        return true;
    }

    const std::vector<Node>& nodes_;
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool swap_;
};

// False for a shape that is unsupported or has no nodes; otherwise the payload has to match the
// root and end exactly on the last byte.
bool CdrShape::matches(const void* data, std::size_t size, bool littleEndian) const {
    if (!supported_ || nodes_.empty()) {
        return false;
    }
    Reader reader(nodes_, static_cast<const std::uint8_t*>(data), size, littleEndian);
    // The root is the last node added; atEnd rejects any trailing bytes.
    return reader.walk(nodes_.size() - 1) && reader.atEnd();
}

}  // namespace rtc
