#pragma once

// A theme class with nothing in it yet; the theme's colours are in Theme.
class ThemeManager
{
};
