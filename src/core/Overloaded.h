#pragma once

namespace cantavo {

// One visitor made of several lambdas, for std::visit over a variant: the call that fits the
// alternative's type runs.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace cantavo
