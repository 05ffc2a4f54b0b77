/*
 * Builds a name by drawing one word from each of two fixed tables and joining them, giving 10,000
 * pairs. Nothing remembers earlier draws, so a name can come up again; a caller that needs a free
 * one must check for itself.
 */
#include "set/SetName.h"

#include <random>

// An initializer with fewer than 100 words would still compile and leave empty views at the end,
// which a draw could then pick.
const std::array<std::string_view, 100> SetName::moods{
    "Magical", "Summer", "Golden", "Midnight", "Electric", "Velvet", "Cosmic", "Endless", "Hidden",
    "Neon", "Silent", "Wild", "Sacred", "Lunar", "Solar", "Crystal", "Deep", "Hypnotic", "Liquid",
    "Mystic", "Burning", "Frozen", "Secret", "Infinite", "Analog", "Digital", "Tropical", "Urban",
    "Ancient", "Astral", "Blue", "Crimson", "Dreamy", "Eternal", "Faded", "Gentle", "Hazy",
    "Indigo", "Jade", "Kinetic", "Lazy", "Lost", "Mellow", "Nocturnal", "Oceanic", "Pastel",
    "Purple", "Quiet", "Radiant", "Rising", "Rusty", "Silver", "Smooth", "Stellar", "Sunny",
    "Twilight", "Ultra", "Vivid", "Warm", "Wandering", "Amber", "Balearic", "Coastal", "Dusty",
    "Emerald", "Feral", "Floating", "Glowing", "Heavy", "Late", "Lucid", "Molten", "Naked", "Opal",
    "Primal", "Restless", "Saffron", "Shiny", "Spinning", "Starry", "Sweet", "Tidal", "Wicked",
    "Winter", "Spring", "Autumn", "Desert", "Hollow", "Higher", "Inner", "Open", "Pure", "Rainy",
    "Salty", "Sonic", "Stormy", "Strange", "Tender", "Euphoric", "Breezy"};

const std::array<std::string_view, 100> SetName::scenes{
    "Sunset", "Vibes", "Sunrise", "Dreams", "Waves", "Groove", "Horizon", "Nights", "Shores",
    "Lights", "Echoes", "Rhythm", "Pulse", "Garden", "Paradise", "Motion", "Journey", "Skyline",
    "Ritual", "Tides", "Fever", "Rain", "Bloom", "Mirage", "Orbit", "Galaxy", "Lagoon", "Harbor",
    "Highway", "Desire", "Escape", "Breeze", "Heat", "Fire", "Shadows", "Spirit", "Temple",
    "Jungle", "Island", "Canyon", "Valley", "Forest", "River", "Coast", "Dunes", "Moon", "Stars",
    "Sky", "Clouds", "Storm", "Thunder", "Season", "Feeling", "Moments", "Memories", "Stories",
    "Signals", "Frequencies", "Circuits", "Machines", "Voyage", "Odyssey", "Drift", "Haze", "Glow",
    "Flame", "Embers", "Afterglow", "Daydream", "Sundown", "Daybreak", "Dawn", "Dusk", "Hours",
    "Weekend", "Holiday", "Sessions", "Fusion", "Theory", "Magic", "Mood", "Soul", "Love", "Bliss",
    "Heaven", "Kingdom", "Station", "Boulevard", "Disco", "Lounge", "Terrace", "Rooftop", "Beach",
    "Cove", "Reef", "Oasis", "Sanctuary", "Utopia", "Spectrum", "Prism"};

std::string SetName::random() {
    // One generator per thread, seeded on that thread's first call, so concurrent calls share no
    // state and need no lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    // Both bounds are inclusive, so 0 to 99 covers each index of either table; change them
    // together with the array sizes.
    std::uniform_int_distribution<std::size_t> pick(0, 99);
    std::string name(moods[pick(generator)]);
    // The second draw advances the same generator: indices 2 and 6 give "GoldenHorizon".
    name += scenes[pick(generator)];
    return name;
}
