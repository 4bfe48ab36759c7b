#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace droidtail {

/// Literals a text is tested for at once, each on its two rarest bytes in log
/// text: the test that keeps a pattern that needs one of them from most lines.
class LiteralSet {
public:
    LiteralSet() = default;
    explicit LiteralSet(const std::vector<std::string>& literals);

    bool empty() const { return literals_.empty(); }
    /// Takes in the literals of `other` too.
    void add(const LiteralSet& other);
    /// True when `text` holds one of the literals.
    bool found_in(std::string_view text) const;

    /// A literal and the two of its bytes by which a text is first tested for it.
    struct Literal {
        explicit Literal(std::string literal);
        std::string text;
        std::size_t first;   ///< the place of one of the two bytes
        std::size_t second;  ///< the other's, after the first (or the same, for one byte)
    };

private:
    void sort_shortest_first();

    /// Shortest first: those that the wide test can take for a text are the first ones.
    std::vector<Literal> literals_;
};

}  // namespace droidtail
