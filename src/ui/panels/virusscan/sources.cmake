# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    virusscanpanel.cpp
    virusscanpanel.h
    virusscantexts.cpp
    virusscantexts.h
    virusthreatmodel.cpp
    virusthreatmodel.h)
