-- One stored code for the screenshots, so that the grids show what a lookup stores.
INSERT INTO data VALUES ('4601234567893', 10, 'ООО ''Северное сияние''', '2026-12-01 10:00:00.000');
INSERT INTO data VALUES ('4601234567893', 20, '4607001234560', '2026-12-01 10:00:00.000');
INSERT INTO data VALUES ('4601234567893', 60, 'ул. Ленина, д. 15', '2026-12-01 10:00:00.000');
INSERT INTO data VALUES ('4601234567893', 90, 'Королёв', '2026-12-01 10:00:00.000');
INSERT INTO data VALUES ('4601234567893', 130, '+7 (495) 123-45-67', '2026-12-01 10:00:00.000');
INSERT INTO item VALUES ('4601234567893', 210, 'Сок яблочный осветлённый, 1 л');
INSERT INTO item VALUES ('4601234567893', 220, 'Северное сияние');
INSERT INTO item VALUES ('4601234567893', 240, 'BASE_UNIT_OR_EACH');
