# The headers' comments are plain // comments above what they describe, or
# after an enumerator or a field on its line; Doxygen reads them as /// and
# ///< comments, so the headers keep the house style.
s|^\([[:space:]]*\)//\([[:space:]]\)|\1///\2|
s|^\([[:space:]]*\)//$|\1///|
s|\([;,]\)[[:space:]]*// |\1 ///< |
