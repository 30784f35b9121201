# The files of this page, relative to its folder.
set(KR_PAGE_SOURCES
    alertcardlist.cpp
    alertcardlist.h
    alertfilterproxy.cpp
    alertfilterproxy.h
    alertmodel.cpp
    alertmodel.h
    alertpanel.cpp
    alertpanel.h
    alertpanel_cards.cpp
    alerttexts.cpp
    alerttexts.h)
