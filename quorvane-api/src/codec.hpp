// One reading mechanism for every record, union and value of the wire model. Each record
// declares its fields once (key, member, presence) in a Record<T> specialisation and each union
// its tags in a Union<T> specialisation; the templates here read them from either source.
#pragma once

#include "json_source.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <quorvane/api/types.hpp>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane::api::detail {

// Only Required is checked once the object has been read. A missing Optional or Default key leaves
// the member as it was, and null is accepted only for Optional, where it resets the member.
enum class Presence { Required, Optional, Default };

// Record type, member type and presence are all part of the type, so check_required can test
// presence at compile time. Only the key and the member pointer are stored as values.
template <class T, class M, Presence P> struct Field {
    using record_type = T;
    using member_type = M;
    static constexpr Presence presence = P;
    std::string_view key;
    M T::*member;
};

// Lets field() give std::optional members Optional presence automatically.
template <class M> struct is_optional : std::false_type {};
template <class M> struct is_optional<std::optional<M>> : std::true_type {};

// A field whose key must be present (or, for a std::optional member, may be absent or null).
template <class T, class M> constexpr auto field(std::string_view key, M T::*member) {
    if constexpr (is_optional<M>::value) {
        return Field<T, M, Presence::Optional>{key, member};
    } else {
        return Field<T, M, Presence::Required>{key, member};
    }
}

// A field that keeps the member's initial value when its key is absent.
template <class T, class M> constexpr auto field_default(std::string_view key, M T::*member) {
    return Field<T, M, Presence::Default>{key, member};
}

// Specialised per record: static constexpr std::string_view name; static constexpr auto fields.
template <class T> struct Record;
// Specialised per internally tagged union: name, tag_key, tags (one per variant, in order).
template <class T> struct Union;
// Specialised per unit enumeration: tags (in declaration order).
template <class T> struct Enum;
// Where a variant's fields live: the variant itself, unless it wraps a whole record.
// Specialised for a type with a reading rule of its own: static bool read(Src&, T&).
template <class T> struct Custom;
// By default the variant alternative is itself the record that is read key by key. A
// specialisation can instead return a record held inside it.
template <class V> struct Body {
    static V& get(V& v) { return v; }
};

// read_value tests the Custom, Union and Record rules in that order, so a type that matches
// several of them takes the earliest rule.
template <class T>
concept IsRecord = requires {
    Record<T>::fields;
};
template <class T>
concept IsUnion = requires {
    Union<T>::tag_key;
};
template <class T>
concept IsCustom = requires {
    Custom<T>::custom;
};
// Requires both a real enum type and a tag table, so the integer branches of read_value never fall
// into the enum rule.
template <class T>
concept IsEnum = std::is_enum_v<T> && requires {
    Enum<T>::tags;
};

template <class T> struct is_vector : std::false_type {};
template <class T> struct is_vector<std::vector<T>> : std::true_type {};
template <class T> struct is_box : std::false_type {};
template <class T> struct is_box<Box<T>> : std::true_type {};

// Declared ahead of its definition because the record, union, vector and box readers below all
// recurse through it.
template <class Src, class T> bool read_value(Src& src, T& out);

// ---- plain values ---------------------------------------------------------------------------

template <class Src> bool read_duration(Src& src, Duration& out) {
    // Separate flags catch duplicate and missing keys, since 0 is a valid value for both fields.
    bool has_secs = false;
    bool has_nanos = false;
    std::uint64_t secs = 0;
    // Held in 64 bits so the carry below can be computed before narrowing to u32.
    std::uint64_t nanos = 0;
    // Keys may appear in either order. Unlike records, which skip unknown keys, this reader fails
    // on any other key.
    const bool ok = src.read_object("struct Duration", [&](std::string_view key) {
        if (key == "secs") {
            if (has_secs) {
                return src.fail("duplicate field `secs`");
            }
            has_secs = true;
            return src.read_uint(secs, UINT64_MAX, "u64");
        }
        if (key == "nanos") {
            if (has_nanos) {
                return src.fail("duplicate field `nanos`");
            }
            has_nanos = true;
            return src.read_uint(nanos, UINT32_MAX, "u32");
        }
        return src.fail(fmt::format("unknown field `{}`, expected `secs` or `nanos`", key));
    });
    if (!ok) {
        return false;
    }
    if (!has_secs) {
        return src.fail("missing field `secs`");
    }
    if (!has_nanos) {
        return src.fail("missing field `nanos`");
    }
    // For example, nanos 4294967295 (the u32 maximum) gives carry 4, leaving 294967295.
    const std::uint64_t carry = nanos / 1'000'000'000;
    // Compares against UINT64_MAX − carry so the sum is never computed when it would wrap. For
    // example, secs = UINT64_MAX with carry 1 fails.
    if (secs > UINT64_MAX - carry) {
        return src.fail("overflow in Duration");
    }
    out.secs = secs + carry;
    out.nanos = static_cast<std::uint32_t>(nanos % 1'000'000'000);
    return true;
}

// RFC 3339 date-time with an offset; false when the text is not one. Every year 0000 to 9999
// reads.
bool parse_rfc3339(std::string_view text, util::Instant& out);
// YYYY-MM-DD; false when the text is not a valid calendar date.
bool parse_calendar_date(std::string_view text, std::chrono::year_month_day& out);

// The text must first read as a string and then parse as RFC 3339 with an offset. Only then is it
// converted through an Instant into the DateTime.
template <class Src> bool read_datetime(Src& src, util::DateTime& out) {
    std::string_view text;
    if (!src.read_string_view(text, "an RFC 3339 date-time")) {
        return false;
    }
    util::Instant instant;
    if (!parse_rfc3339(text, instant)) {
        return src.fail("invalid date-time: expected RFC 3339 text with an offset");
    }
    out = util::DateTime::from_instant(instant);
    return true;
}

// Only text that is a valid YYYY-MM-DD calendar date reads; the text is parsed straight into the
// output.
template <class Src> bool read_date(Src& src, std::chrono::year_month_day& out) {
    std::string_view text;
    if (!src.read_string_view(text, "a calendar date")) {
        return false;
    }
    if (!parse_calendar_date(text, out)) {
        return src.fail("invalid calendar date: expected YYYY-MM-DD");
    }
    return true;
}

// Only text that SessionId::parse accepts reads. Any other string fails with a message naming
// hyphenated UUID text.
template <class Src> bool read_session_id(Src& src, util::SessionId& out) {
    std::string_view text;
    if (!src.read_string_view(text, "UUID text")) {
        return false;
    }
    auto id = util::SessionId::parse(text);
    if (!id) {
        return src.fail("invalid session id: expected hyphenated UUID text");
    }
    out = *id;
    return true;
}

// Linear search over the tags; the index of the match is cast straight to the enumerator. On a
// miss the error lists every tag, for example "unknown variant `x`, expected one of `A`, `B`".
template <class E, class Src> bool read_enum(Src& src, E& out) {
    std::string_view text;
    if (!src.read_string_view(text, "variant identifier")) {
        return false;
    }
    constexpr auto& tags = Enum<E>::tags;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] == text) {
            out = static_cast<E>(i);
            return true;
        }
    }
    // The list of expected tags is built only on the failure path.
    std::string expected;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", tags[i]);
    }
    return src.fail(fmt::format("unknown variant `{}`, expected one of {}", text, expected));
}

// ---- records --------------------------------------------------------------------------------

template <std::size_t I, class Src, class T, class F>
bool read_field(Src& src, T& out, const F& f, std::uint64_t& seen) {
    constexpr std::uint64_t bit = std::uint64_t{1} << I;
    // Duplicates are rejected only for text. A nlohmann::json object cannot hold the same key
    // twice.
    if constexpr (Src::is_text) {
        if ((seen & bit) != 0) {
            return src.fail(fmt::format("duplicate field `{}`", f.key));
        }
    }
    seen |= bit;
    auto& member = out.*(f.member);
    // Null resets an Optional member. Any other value is read into a freshly emplaced one, which
    // replaces any earlier content.
    if constexpr (F::presence == Presence::Optional) {
        if (src.take_null()) {
            member.reset();
            return true;
        }
        return read_value(src, member.emplace());
    } else {
        return read_value(src, member);
    }
}

// Reads the value under key into the field it names; a key the record does not have is skipped.
template <class Src, class T>
bool read_field_by_key(Src& src, T& out, std::string_view key, std::uint64_t& seen) {
    constexpr auto& fields = Record<T>::fields;
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    static_assert(count <= 64);
    bool handled = false;
    bool ok = true;
    // Fold over ||: the key is compared with each field key in declaration order and stops at the
    // first match, which is read and its result stored. For example, with fields a, b, c and key
    // "b", a is tested, then field 1 is read, and c is never tested.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((std::get<I>(fields).key == key
                    ? (handled = true, ok = read_field<I>(src, out, std::get<I>(fields), seen),
                       true)
                    : false) ||
               ...);
    }
    (std::make_index_sequence<count>{});
    // Keys the record does not declare are skipped, not rejected, but their values must still read
    // as well-formed values.
    if (!handled) {
        return src.skip_value();
    }
    return ok;
}

// Names the first required field, in declaration order, that did not occur.
template <class Src, class T> bool check_required(Src& src, std::uint64_t seen) {
    constexpr auto& fields = Record<T>::fields;
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    std::string_view missing;
    // The fold stops at the first Required field whose bit is clear, so the error names the
    // earliest missing field in declaration order. Optional and Default fields are never reported.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)(((std::remove_cvref_t<decltype(std::get<I>(fields))>::presence ==
                     Presence::Required &&
                 (seen & (std::uint64_t{1} << I)) == 0)
                    ? (missing = std::get<I>(fields).key, true)
                    : false) ||
               ...);
    }
    (std::make_index_sequence<count>{});
    if (!missing.empty()) {
        return src.fail(fmt::format("missing field `{}`", missing));
    }
    return true;
}

// Fields are filled in the order their keys appear. Whether required fields are present is checked
// only after the whole object has been read, so errors inside the object are reported first.
template <class Src, class T> bool read_record(Src& src, T& out) {
    std::uint64_t seen = 0;
    if (!src.read_object(Record<T>::name, [&](std::string_view key) {
            return read_field_by_key(src, out, key, seen);
        })) {
        return false;
    }
    return check_required<Src, T>(src, seen);
}

// ---- internally tagged unions ---------------------------------------------------------------

template <class U> using union_variant_t = decltype(U::value);

// Routes one key to alternative I's body. For an empty alternative, every key's value is skipped,
// so extra keys beside a bare tag are accepted.
template <class Src, class U, std::size_t I>
bool union_body_key(Src& src, U& u, std::string_view key, std::uint64_t& seen) {
    using V = std::variant_alternative_t<I, union_variant_t<U>>;
    if constexpr (std::is_empty_v<V>) {
        (void)u;
        (void)key;
        (void)seen;
        return src.skip_value();
    } else {
        return read_field_by_key(src, Body<V>::get(std::get<I>(u.value)), key, seen);
    }
}

template <class Src, class U, std::size_t I>
bool union_body_finish(Src& src, U& u, std::uint64_t seen) {
    using V = std::variant_alternative_t<I, union_variant_t<U>>;
    if constexpr (std::is_empty_v<V>) {
        (void)src;
        (void)u;
        (void)seen;
        return true;
    } else {
        using B = std::remove_cvref_t<decltype(Body<V>::get(std::get<I>(u.value)))>;
        // Required fields are checked against the body record B, which can differ from the
        // alternative itself when Body is specialised.
        return check_required<Src, B>(src, seen);
    }
}

// Replaces whatever alternative was active with a default-constructed alternative I. read_union
// does this before reading any body key, so body fields start from their initial values.
template <class U, std::size_t I> void union_emplace(U& u) {
    u.value.template emplace<I>();
}

// One function pointer per alternative, built at compile time, so a tag index found at run time
// selects the matching instantiation without a switch.
template <class Src, class U> struct UnionTables {
    static constexpr std::size_t size = std::variant_size_v<union_variant_t<U>>;
    using KeyFn = bool (*)(Src&, U&, std::string_view, std::uint64_t&);
    using FinishFn = bool (*)(Src&, U&, std::uint64_t);
    using EmplaceFn = void (*)(U&);
    template <std::size_t... I> static constexpr auto keys(std::index_sequence<I...>) {
        return std::array<KeyFn, size>{&union_body_key<Src, U, I>...};
    }
    template <std::size_t... I> static constexpr auto finishes(std::index_sequence<I...>) {
        return std::array<FinishFn, size>{&union_body_finish<Src, U, I>...};
    }
    template <std::size_t... I> static constexpr auto emplaces(std::index_sequence<I...>) {
        return std::array<EmplaceFn, size>{&union_emplace<U, I>...};
    }
    static constexpr auto key = keys(std::make_index_sequence<size>{});
    static constexpr auto finish = finishes(std::make_index_sequence<size>{});
    static constexpr auto emplace = emplaces(std::make_index_sequence<size>{});
};

// Reads the tag string and maps it to the index of its position in the tag table. Unknown tags
// fail with every valid tag listed.
template <class U, class Src> bool union_tag(Src& src, std::size_t& index) {
    std::string_view tag;
    if (!src.read_string_view(tag, "variant identifier")) {
        return false;
    }
    constexpr auto& tags = Union<U>::tags;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] == tag) {
            index = i;
            return true;
        }
    }
    std::string expected;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", tags[i]);
    }
    return src.fail(fmt::format("unknown variant `{}`, expected one of {}", tag, expected));
}

template <class Src, class U> bool read_union(Src& src, U& out) {
    using Tables = UnionTables<Src, U>;
    constexpr std::string_view tag_key = Union<U>::tag_key;
    constexpr std::string_view name = Union<U>::name;
    std::size_t index = 0;
    // One seen mask for the body's fields. Bits are numbered by the chosen alternative's field
    // order.
    std::uint64_t seen = 0;
    if constexpr (Src::is_text) {
        // One pass when the tag comes first (the usual case). Otherwise the keys before the tag
        // are only checked on the first pass and the object is read again once the tag is known.
        const auto start = src.mark();
        // Set once the tag has been read, so a second tag key fails as a duplicate.
        bool have_tag = false;
        // Becomes true when any non-tag key appears before the tag. Every later key on this pass
        // is then only skipped.
        bool keys_before_tag = false;
        const bool ok = src.read_object(name, [&](std::string_view key) {
            if (key == tag_key) {
                if (have_tag) {
                    return src.fail(fmt::format("duplicate field `{}`", tag_key));
                }
                if (!union_tag<U>(src, index)) {
                    return false;
                }
                have_tag = true;
                // The alternative is emplaced on this pass only when the tag came first. With a
                // late tag it waits for the second pass.
                if (!keys_before_tag) {
                    Tables::emplace[index](out);
                }
                return true;
            }
            // For example, {"percent":40,"type":"volume_changed","muted":false} skips both percent
            // and muted here and reads them on the second pass.
            if (!have_tag || keys_before_tag) {
                keys_before_tag = true;
                return src.skip_value();
            }
            // The tag came first, so the key is read straight into the body of the chosen
            // alternative.
            return Tables::key[index](src, out, key, seen);
        });
        if (!ok) {
            return false;
        }
        // Reported only after the whole object has been checked, so a malformed value anywhere in
        // it fails first.
        if (!have_tag) {
            return src.fail(fmt::format("missing field `{}`", tag_key));
        }
        if (keys_before_tag) {
            // The first pass has already consumed the object, so this mark is where reading has to
            // resume afterwards.
            const auto end = src.mark();
            src.reset(start);
            Tables::emplace[index](out);
            // The first pass set no body bits in this case, so only the second pass's fields
            // count.
            seen = 0;
            if (!src.read_object(name, [&](std::string_view key) {
                    if (key == tag_key) {
                        // The tag was already validated on the first pass.
                        return src.skip_value();
                    }
                    return Tables::key[index](src, out, key, seen);
                })) {
                return false;
            }
            if (!Tables::finish[index](src, out, seen)) {
                return false;
            }
            // Puts the source back just after the object, where the first pass ended.
            src.reset(end);
            return true;
        }
        // Single-pass case: the required fields of the chosen body are checked last.
        return Tables::finish[index](src, out, seen);
    } else {
        // A generic object can be searched by key, so the tag is found first and a single pass
        // reads the body, whatever the key order.
        return src.expect_object(name) && [&] {
            const Json* tag = src.find(tag_key);
            if (tag == nullptr) {
                return src.fail(fmt::format("missing field `{}`", tag_key));
            }
            // Makes the tag's value the current one just for the tag reader, so the failure
            // reporting inside union_tag applies to it.
            if (!src.with(tag, [&] { return union_tag<U>(src, index); })) {
                return false;
            }
            Tables::emplace[index](out);
            return src.read_object(name, [&](std::string_view key) {
                if (key == tag_key) {
                    // The tag was read above, so its entry is passed over without being read
                    // again.
                    return true;
                }
                return Tables::key[index](src, out, key, seen);
            }) && Tables::finish[index](src, out, seen);
        }();
    }
}

// ---- dispatch by type -----------------------------------------------------------------------

template <class Src, class T> bool read_value(Src& src, T& out) {
    // Compile-time dispatch where the first matching branch wins. Concrete types are tested before
    // the enum, vector, box, Custom, Union and Record rules.
    if constexpr (std::is_same_v<T, bool>) {
        return src.read_bool(out);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return src.read_string(out);
    } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint32_t> ||
                         std::is_same_v<T, std::uint64_t>) {
        constexpr std::string_view name = std::is_same_v<T, std::uint8_t>    ? "u8"
                                          : std::is_same_v<T, std::uint32_t> ? "u32"
                                                                             : "u64";
        // Read as u64 against the target's own maximum, then narrowed. The limit makes the cast
        // exact: for a u8, 255 reads and 300 fails.
        std::uint64_t v = 0;
        if (!src.read_uint(v, std::numeric_limits<T>::max(), name)) {
            return false;
        }
        out = static_cast<T>(v);
        return true;
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        // Same pattern for signed values: the range check against INT32_MIN and INT32_MAX comes
        // before the cast.
        std::int64_t v = 0;
        if (!src.read_int(v, INT32_MIN, INT32_MAX, "i32")) {
            return false;
        }
        out = static_cast<std::int32_t>(v);
        return true;
    } else if constexpr (std::is_same_v<T, double>) {
        return src.read_double(out, "f64");
    } else if constexpr (std::is_same_v<T, Json>) {
        return src.read_any(out);
    } else if constexpr (std::is_same_v<T, Duration>) {
        return read_duration(src, out);
    } else if constexpr (std::is_same_v<T, util::DateTime>) {
        return read_datetime(src, out);
    } else if constexpr (std::is_same_v<T, std::chrono::year_month_day>) {
        return read_date(src, out);
    } else if constexpr (std::is_same_v<T, util::SessionId>) {
        return read_session_id(src, out);
    } else if constexpr (std::is_same_v<T, util::EntryId> || std::is_same_v<T, util::GroupId>) {
        // Any string is accepted for these ids. Unlike session ids, their form is not checked.
        std::string text;
        if (!src.read_string(text)) {
            return false;
        }
        out = T(std::move(text));
        return true;
    } else if constexpr (IsEnum<T>) {
        return read_enum(src, out);
    } else if constexpr (is_vector<T>::value) {
        // Cleared first, so an array read replaces the earlier contents.
        out.clear();
        return src.read_array("a sequence", [&] {
            // Each element is default-constructed in place and then read into.
            out.emplace_back();
            return read_value(src, out.back());
        });
    } else if constexpr (is_box<T>::value) {
        // Reads into the boxed value, relying on Box's default constructor having allocated one.
        return read_value(src, *out);
    } else if constexpr (IsCustom<T>) {
        return Custom<T>::read(src, out);
    } else if constexpr (IsUnion<T>) {
        return read_union(src, out);
    } else if constexpr (IsRecord<T>) {
        return read_record(src, out);
    } else {
        // The condition is false for every T, but it is only checked when this branch is
        // instantiated, so compilation fails only for a type no rule covers.
        static_assert(sizeof(T) == 0, "no reading rule for this type");
        return false;
    }
}

} // namespace quorvane::api::detail
