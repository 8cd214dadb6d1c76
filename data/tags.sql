-- The tag dictionary: one row per datum of a registry answer, named as the
-- registry names it. The ids fix the order of lines on screen.
BEGIN;
-- Company: name and identifiers.
INSERT INTO tag VALUES (10, 'partyName', 'Наименование предприятия');
INSERT INTO tag VALUES (20, 'gln', 'Глобальный номер места (GLN)');
INSERT INTO tag VALUES (30, 'gcp', 'Префикс компании GS1');
INSERT INTO tag VALUES (40, 'additionalPartyId', 'Дополнительный идентификатор');
INSERT INTO tag VALUES (50, 'partyRole', 'Роль предприятия');
-- Company: address.
INSERT INTO tag VALUES (60, 'streetAddress', 'Адрес');
INSERT INTO tag VALUES (70, 'pOBoxNumber', 'Абонентский ящик');
INSERT INTO tag VALUES (80, 'postalCode', 'Почтовый индекс');
INSERT INTO tag VALUES (90, 'city', 'Город');
INSERT INTO tag VALUES (100, 'subDivision', 'Регион');
INSERT INTO tag VALUES (110, 'countryISOCode', 'Код страны (ISO)');
-- Company: contacts (a channel is named by its kind).
INSERT INTO tag VALUES (120, 'contactName', 'Контактное лицо');
INSERT INTO tag VALUES (130, 'TELEPHONE', 'Телефон');
INSERT INTO tag VALUES (140, 'TELEFAX', 'Факс');
INSERT INTO tag VALUES (150, 'CONSUMER_HOTLINE_NUMBER', 'Горячая линия для покупателей');
INSERT INTO tag VALUES (160, 'EMAIL', 'Электронная почта');
INSERT INTO tag VALUES (170, 'WEBSITE', 'Сайт');
INSERT INTO tag VALUES (180, 'MOBILE_WEBSITE', 'Мобильный сайт');
-- Product: name, brand, packaging, sizes, links.
INSERT INTO tag VALUES (210, 'itemName', 'Наименование товара');
INSERT INTO tag VALUES (220, 'brandName', 'Торговая марка');
INSERT INTO tag VALUES (230, 'gtin', 'Код товара (GTIN)');
INSERT INTO tag VALUES (240, 'tradeItemUnitDescriptor', 'Уровень упаковки');
INSERT INTO tag VALUES (250, 'descriptiveSize', 'Размер');
INSERT INTO tag VALUES (260, 'netContent', 'Количество нетто');
INSERT INTO tag VALUES (270, 'classificationCode', 'Код классификации');
INSERT INTO tag VALUES (280, 'manufacturerGln', 'GLN производителя');
INSERT INTO tag VALUES (290, 'linkUri', 'Ссылка на информацию');
-- Product read from Open Food Facts (its field names, marked "off:").
INSERT INTO tag VALUES (310, 'off:product_name', 'Наименование товара');
-- The picture and the attribution right after the name: in view at the
-- window's first size, whatever follows.
INSERT INTO tag VALUES (312, 'off:image_front_url', 'Изображение упаковки');
INSERT INTO tag VALUES (314, 'off:source', 'Источник данных');
INSERT INTO tag VALUES (320, 'off:brands', 'Торговые марки');
INSERT INTO tag VALUES (330, 'off:quantity', 'Количество');
INSERT INTO tag VALUES (340, 'off:packaging', 'Упаковка');
INSERT INTO tag VALUES (350, 'off:categories', 'Категории');
INSERT INTO tag VALUES (360, 'off:countries', 'Страны продажи');
INSERT INTO tag VALUES (370, 'off:manufacturing_places', 'Места производства');
-- Both kinds of answer: who supplied the data and when, shown last.
INSERT INTO tag VALUES (900, 'informationProviderGln', 'GLN поставщика информации');
INSERT INTO tag VALUES (910, 'lastChangeDateTime', 'Дата последнего изменения');
COMMIT;
